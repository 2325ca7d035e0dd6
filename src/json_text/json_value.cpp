// Objects as sorted vectors: lookups are binary searches, and iteration is already in key order.
#include "json_text/json_value.hpp"

#include <algorithm>

namespace tarnwick {

namespace {

// std::string compares char_traits<char>, which orders bytes as unsigned char: UTF-8 byte order.
bool key_less(const JsonMember& member, std::string_view key) { return std::string_view(member.key) < key; }

}  // namespace

JsonObject JsonObject::from_members(std::vector<JsonMember> members) {
  const auto by_key = [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; };
  // Keys already in strictly rising order (written by a sorting writer, or a record's few
  // fields given in order) need neither the sort nor the removal of repeats.
  std::size_t rising = 1;
  while (rising < members.size() && by_key(members[rising - 1], members[rising])) ++rising;
  if (rising >= members.size()) return from_sorted_members(std::move(members));
  // Most objects are a record's few fields: an insertion sort is stable and allocates nothing.
  if (members.size() <= 16) {
    for (std::size_t i = 1; i < members.size(); ++i) {
      for (std::size_t j = i; j > 0 && by_key(members[j], members[j - 1]); --j) std::swap(members[j], members[j - 1]);
    }
  } else if (!std::is_sorted(members.begin(), members.end(), by_key)) {
    std::stable_sort(members.begin(), members.end(), by_key);
  }
  // Keep the last of each run of equal keys, in place.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
    if (kept != i) members[kept] = std::move(members[i]);
    ++kept;
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  JsonObject object;
  object.members_ = std::move(members);
  return object;
}

JsonObject JsonObject::from_sorted_members(std::vector<JsonMember> members) {
  JsonObject object;
  object.members_ = std::move(members);
  return object;
}

const JsonValue* JsonObject::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it != members_.end() && it->key == key) return &it->value;
  return nullptr;
}

std::size_t JsonObject::position(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it != members_.end() && it->key == key) return static_cast<std::size_t>(it - members_.begin());
  return members_.size();
}

bool JsonObject::operator==(const JsonObject& other) const { return members_ == other.members_; }

}  // namespace tarnwick
