/*
 * Hashes the fixed shape files in kFixedFiles order into one running RIPEMD-160 and compares the
 * hex result exactly with the accepted digests.
 */
#include "app/fixed_files.h"

#include "core/ripemd160.h"
#include "files/stream.h"

std::string fixed_files_digest() {
    Ripemd160 digest;
    ripemd160_init(digest);
    for (const char* name : kFixedFiles) {
        UniqueStream stream(stream_open(name, "rb"));
        // A file that does not open is skipped, which changes the digest.
        if (!stream) continue;
        char block[4096];
        while (size_t got = read_bytes(stream.get(), block, sizeof block))
            ripemd160_update(digest, block, got);
    }
    return digest_hex(ripemd160_final(digest));
}

bool fixed_files_accepted(const std::string& digest) {
    for (const char* accepted : kAcceptedFixedFileDigests)
        if (digest == accepted) return true;
    return false;
}
