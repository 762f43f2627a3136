// Our General MIDI bank of FM voices.
