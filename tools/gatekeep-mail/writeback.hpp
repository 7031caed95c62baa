// MAIL.IN rewritten in place to hold only what stays, whole or taken back byte for byte, in a
// memory of a few blocks however large it is.
#pragma once

#include "tools/gatekeep-mail/mailin.hpp"

#include <string>
#include <vector>

// What became of a write-back of MAIL.IN.
struct WriteBack {
    bool stands = false; // the new text is MAIL.IN's
    std::string problem; // why it does not stand; when it does, why it may not be on the disk yet
};

// Puts the ranges of the open file that stay, in their order, at its start, and cuts the file
// after them, under the lock that the caller holds; `size` is the file's size. The ranges are in
// increasing order, apart from each other, within the size. The ranges that already stand where
// they go are not written; from the first one that moves, the bytes that are written over are
// copied first (into memory when they are few, else into a file of the BBS directory `directory`
// that has no name and goes with its closing), so that a write-back that does not land whole (a
// full disk, the file-size limit) is taken back, as GATEKEEP takes back an append: the bytes just
// written are written over with what MAIL.IN held there, and it is byte for byte what it was. When
// that copy cannot be made, MAIL.IN is not touched.
WriteBack keepOnly(int mail, const std::vector<ByteRange>& stays, long long size,
                   const std::string& directory);
