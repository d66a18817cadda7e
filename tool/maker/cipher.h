// cipher.h — enciphering for protected images: the exact inverse of the program's Unscramble.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/format.h"  // ReadChunkSize: the load size the stream is cut at

// Enciphers count bytes in place from state; returns the state the reader's Unscramble reaches
// after them (the high byte and the last stored byte). A state of 0 leaves the bytes as they
// are and returns 0, just as Unscramble takes such bytes as stored.
uint16_t Encipher(uint8_t* buffer, size_t count, uint16_t state);

// Enciphers a whole track stream the way the reader deciphers it: load by load of loadSize
// bytes, each load from the state the previous one ended in.
void EncipherStream(uint8_t* stream, size_t count, uint16_t key, size_t loadSize);
