// Sysop notices: the messages that the gatekeeper appends to MAIL.IN for the host to deliver.
#pragma once

#include "gatekeeper/config.hpp"

#include <string>
#include <vector>

enum class NoticeKind {
    NewUserAnswers,
    NewUserIncomplete,
    NewUserRefused,
    NotListed,
    BadBbsPassword,
    IllegalAccess,
};

struct SysopNotice {
    NoticeKind kind = NoticeKind::NewUserAnswers;
    std::string callsign;
    std::vector<std::string> body; // the answer lines of NewUserAnswers; empty for the others
};

// The notice's lines, each ended by CR LF: "SP <sysop> < GATEK", the title and callsign, the
// body (a line that begins with "/" gets a space in front, so it is never taken for "/EX"), the
// date line of the kinds that have one, and "/EX". The date line carries the given clock.
std::string formatSysopNotice(const SysopNotice& notice, const GatekeeperConfig& config,
                              const std::string& dateAndTime);

// Appends the notice to MAIL.IN in the current directory, in one write under an exclusive lock,
// over any trailing ^Z bytes. When the text before the write position does not end with CR LF, the
// notice begins with CR LF, so that its header starts a line. The notice lands whole or not at all
// (MAIL.IN is then left as it was). The station never sees a failure; the caller learns whether the
// notice landed whole, to keep what it would otherwise delete.
[[nodiscard]] bool appendSysopNotice(const SysopNotice& notice, const GatekeeperConfig& config);
