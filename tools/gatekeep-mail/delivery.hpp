// Where gatekeep-mail puts a mail message: an mbox file, a Maildir, or a command's standard input.
#pragma once

#include "tools/gatekeep-mail/mailmessage.hpp"

#include "common/clock.hpp"

#include <ctime>
#include <string>
#include <vector>

enum class DeliveryKind { Mbox, Maildir, Pipe };

struct Delivery {
    DeliveryKind kind = DeliveryKind::Mbox;
    std::string path;                 // the mbox file or the Maildir
    std::vector<std::string> command; // the program and its arguments, for Pipe
    int commandSeconds = 120;         // how long one run of the command may take, for Pipe
};

// Delivers one message; returns the problem, empty when the message was delivered whole.
// - Mbox: appended under a lock (fcntl, as mail readers take it), with a "From " line and
//   mboxrd quoting of body lines that begin with ">"s and "From ", synced to disk.
// - Maildir: written into tmp/, synced, then moved into new/; the folders are made as needed.
// - Pipe: one run of the command, never through a shell, with the message on its standard
//   input; delivered when it ends with exit code 0 within commandSeconds (it is stopped then).
std::string deliverMessage(const Delivery& delivery, const MailMessage& message,
                           const ClockInstant& when);
