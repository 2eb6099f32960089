#pragma once
// The keys of the input line as the form's key handler takes them.

namespace mirufe {

// Maps a Qt key to its virtual-key code: Return and the keypad's Enter are
// 13, Escape 27 (the two the form acts on); letters, digits, F-keys and the
// editing keys have their usual codes, and any other key is 0.
int VirtualKeyOf(int qtKey);

}  // namespace mirufe
