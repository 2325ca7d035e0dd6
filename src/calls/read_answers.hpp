// Reading the answers to calls back as values: each Result block of a text becomes
//     {"status":"SUCCESS"|"ERROR","error":TEXT|null,"rows":[{COLUMN:VALUE,...},...]}
// with the columns in the block's order, so an application that logs or replays answers need not
// know the lossless rules the answers were written by.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace tarnwick {

// A cell's value, by its column's type:
// - an empty cell (or "_") is null, and a JSON string literal is the string it holds;
// - int and float: a JSON number literal is that number, its digits kept; true and false are
//   bools; any other text is a string;
// - str: the text;
// - any: a JSON text (number, true, false, null, array, object) is that value; a string literal
//   holding a JSON array is that array, since an array that begins a line is written as one;
// - @Label.ID: the row of Label in the text's Data blocks whose first cell is the cell, as an
//   object of its other fields typed by its schema; a row that cannot be found, or that is
//   already being read further up, is the cell's text.
// catalogue (notation text, or empty): a Result whose column names are those of a catalogue
// function's outputs has its other columns typed as the catalogue types them; references keep
// the Result's own labels, which name the answer's Data blocks.
// The JSON text of an array of answers; errors: the reader's, and DocumentTooLarge past the
// output limit (references to shared rows repeat them).
Expected<std::string, Error> read_answers(std::string_view text, std::string_view catalogue = {});

}  // namespace tarnwick
