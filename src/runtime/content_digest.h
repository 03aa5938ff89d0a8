// The fingerprint of a file's content: 52 bits of a hash of every byte,
// taken as the bytes pass, whether they are read back from the file or
// written into it. Read and written in pieces of any size, the same bytes
// give the same fingerprint.
//
// The bytes are taken as 8-byte words, little endian, the last one
// zero-padded. Only the words that are not zero enter the hash, each with
// its place in the file, and the file's length in bytes closes it: so the
// fingerprint covers every byte (a zero word is told by its absence at its
// place), yet a run of zeros costs nothing to take. A file a record unit
// writes ends mostly in the zero tail of its last record, which a writer
// hands on without looking at it.
#ifndef KLSOL_RUNTIME_CONTENT_DIGEST_H
#define KLSOL_RUNTIME_CONTENT_DIGEST_H

#include <cstdint>

namespace kl {

// A 64-bit finaliser: every bit of h moves about half the bits of the
// result.
inline uint64_t scramble_bits(uint64_t h) {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

class ContentDigest {
 public:
  // Takes the next `bytes` bytes of the file: the first `data_bytes` of
  // them (at most `bytes`) from `data`, the rest zero.
  void add(const void* data, int64_t data_bytes, int64_t bytes);
  void add(const void* data, int64_t bytes) { add(data, bytes, bytes); }
  // The fingerprint of the bytes taken so far: 52 bits, never 0 (0 stands
  // for no file), so that it travels exactly as a double.
  uint64_t value() const;
  int64_t length() const { return static_cast<int64_t>(length_); }

 private:
  void add_byte(unsigned char byte);
  void fold(uint64_t word, uint64_t place);
  // The same with place_key = place * the place step.
  void fold_keyed(uint64_t word, uint64_t place_key);
  uint64_t hash_ = 0x84222325cbf29ce4ULL;
  uint64_t length_ = 0;
  // The bytes of a word not yet whole (length_ % 8 of them), in place.
  uint64_t partial_ = 0;
};

}  // namespace kl

#endif
