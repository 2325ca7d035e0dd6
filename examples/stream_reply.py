"""Acts on an agent's reply while it is still arriving: each message as soon as it is complete."""
import tarnwick

# An agent's reply as it streams in, cut wherever the network cuts it.
chunks = ["[CALL]\n[get_wea", "ther]\ncity:Os", "lo\n\n[CALL]\n[get_time]\nzone:CET", "\n"]

reader = tarnwick.Reader()
for chunk in chunks:
    for message in reader.feed(chunk):  # the messages this chunk completed
        print("now:", message["Call"]["function_name"], dict(message["Call"]["arguments"]))
for message in reader.close():  # the end of the reply completes the last one
    print("at the end:", message["Call"]["function_name"], dict(message["Call"]["arguments"]))
