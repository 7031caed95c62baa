// The notice of every kind with any callsign, sysop and answer lines: its lines stand as laid out,
// and no body line can end the message early.
#include "fuzz/support.hpp"

#include "gatekeeper/notices.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Input part 0: the kind and language byte, the sysop callsign and the station callsign, split
    // by the first two spaces; the other parts are the answer lines (CR-free, as read from a file).
    std::vector<std::string> parts = partsOf(bytesOf(data, size));
    if (parts[0].empty())
        return 0;
    const std::string head = parts[0];
    const NoticeKind kind = static_cast<NoticeKind>(static_cast<unsigned char>(head[0]) % 6);
    GatekeeperConfig config;
    config.language = head[0] & 0x40 ? Language::French : Language::English;
    const std::size_t space = head.find(' ', 1);
    config.sysopCallsign =
        head.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    SysopNotice notice;
    notice.kind = kind;
    notice.callsign = space == std::string::npos ? "N0CALL" : head.substr(space + 1);
    // Only the answers notice carries a body.
    for (std::size_t index = 1; kind == NoticeKind::NewUserAnswers && index < parts.size(); ++index)
        notice.body.push_back(parts[index]);
    if (notice.callsign.find_first_of("\r\n") != std::string::npos ||
        config.sysopCallsign.find_first_of("\r\n") != std::string::npos)
        return 0;
    for (std::string& line : notice.body) {
        if (line.find('\r') != std::string::npos)
            line.erase(line.find('\r'));
    }
    const std::string text = formatSysopNotice(notice, config, "03-07-1994 @ 09:05:03");

    // Split at CR LF: every line ends so, the header first and "/EX" only last.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        FUZZ_CHECK(end != std::string::npos);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    FUZZ_CHECK(lines.size() >= 3);
    FUZZ_CHECK(lines.front() == "SP " + config.sysopCallsign + " < GATEK");
    FUZZ_CHECK(lines.back() == "/EX");
    for (std::size_t index = 1; index + 1 < lines.size(); ++index)
        FUZZ_CHECK(lines[index].empty() || lines[index][0] != '/');
    FUZZ_CHECK(lines[1].ends_with(notice.callsign));
    const bool answers = kind == NoticeKind::NewUserAnswers;
    const bool dated = kind == NoticeKind::NewUserRefused || kind == NoticeKind::NotListed ||
                       kind == NoticeKind::IllegalAccess;
    const std::size_t fixed = kind == NoticeKind::NewUserIncomplete ? 1 : 0;
    FUZZ_CHECK(lines.size() == 3 + fixed + (dated ? 1 : 0) + (answers ? notice.body.size() : 0));
    if (dated)
        FUZZ_CHECK(lines[lines.size() - 2] == "Date: 03-07-1994 @ 09:05:03");
    if (answers) {
        for (std::size_t index = 0; index < notice.body.size(); ++index) {
            const std::string& line = notice.body[index];
            const bool slash = !line.empty() && line[0] == '/';
            FUZZ_CHECK(lines[2 + index] == (slash ? " " : "") + line);
        }
    }
    return 0;
}
