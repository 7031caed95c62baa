// Sysop notices: the messages that the gatekeeper appends to MAIL.IN for the host to deliver.
#include "gatekeeper/notices.hpp"

#include "common/clock.hpp"
#include "common/textwrite.hpp"

namespace {

struct NoticeText {
    const char* englishTitle;
    const char* frenchTitle;
    const char* englishLine; // the fixed body line, or nullptr
    const char* frenchLine;
    bool hasDateLine;
};

NoticeText textOf(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::NewUserAnswers:
        return {"New user: ", "Nouvel usager: ", nullptr, nullptr, false};
    case NoticeKind::NewUserIncomplete:
        return {"New user: ", "Nouvel usager: ", "Incomplete answer: disconnected.",
                "R\x82ponses incompl\x8Ates: disconnect\x82.", false};
    case NoticeKind::NewUserRefused:
        return {"New user: ", "Nouvel usager: ", nullptr, nullptr, true};
    case NoticeKind::NotListed:
        return {"Not listed in PSWD.LIS: ", "Non list\x82 dans PSWD.LIS: ", nullptr, nullptr, true};
    case NoticeKind::BadBbsPassword:
        return {"Bad pswd from BBS ", "Mauvais acc\x8As pour BBS ", nullptr, nullptr, false};
    case NoticeKind::IllegalAccess:
        return {"Illegal access: ", "Tentative de piratage: ", nullptr, nullptr, true};
    }
    return {"", "", nullptr, nullptr, false};
}

void addLine(std::string& text, std::string_view line)
{
    text.append(line);
    text.append("\r\n");
}

} // namespace

std::string formatSysopNotice(const SysopNotice& notice, const GatekeeperConfig& config,
                              const std::string& dateAndTime)
{
    const NoticeText kindText = textOf(notice.kind);
    const bool french = config.language == Language::French;
    std::string text;
    addLine(text, "SP " + config.sysopCallsign + " < GATEK");
    addLine(text, (french ? kindText.frenchTitle : kindText.englishTitle) + notice.callsign);
    if (kindText.englishLine)
        addLine(text, french ? kindText.frenchLine : kindText.englishLine);
    for (const std::string& line : notice.body) {
        if (!line.empty() && line.front() == '/')
            text += ' ';
        addLine(text, line);
    }
    if (kindText.hasDateLine)
        addLine(text, "Date: " + dateAndTime);
    addLine(text, "/EX");
    return text;
}

bool appendSysopNotice(const SysopNotice& notice, const GatekeeperConfig& config)
{
    TextWriter mail = openTextWriter("MAIL.IN", OpenMode::Append);
    const LocalClock clock = readClock();
    // The host finds a notice by its "SP " line: a last line left without its line end (by an
    // editor or another program) would swallow the header, so it is ended first.
    if (mail.lineOpenAtWriteOffset)
        writeText(mail, "\r\n");
    writeText(mail,
              formatSysopNotice(notice, config, formatDate(clock) + " @ " + formatTime(clock)));
    return closeFile(mail);
}
