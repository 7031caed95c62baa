// The lines that gatekeep-host writes to the station itself, English and French.
#include "tools/gatekeep-host/stationtexts.hpp"

namespace {

bool isFrench(Language language)
{
    return language == Language::French;
}

std::string countInWords(long long count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

std::string callsignPrompt(Language language)
{
    return isFrench(language) ? "Indicatif : " : "Callsign: ";
}

std::string codePrompt(Language language)
{
    return isFrench(language) ? "Code : " : "Code: ";
}

std::string lockedLine(Language language, const std::string& callsign, long long minutes)
{
    const std::string wait = countInWords(minutes, "minute", "minutes");
    if (isFrench(language))
        return callsign +
               " est bloqu\x82 : r\x82"
               "essayez dans " +
               wait + ".\r\n";
    return callsign + " is locked out: try again in " + wait + ".\r\n";
}

std::string alreadyConnectedLine(Language language, const std::string& callsign)
{
    if (isFrench(language))
        return callsign + " est d\x82j\x85 connect\x82.\r\n";
    return callsign + " is already connected.\r\n";
}

std::string tooManyConnectionsLine(Language language)
{
    return isFrench(language) ? "Trop de connexions depuis votre adresse.\r\n"
                              : "Too many connections from your address.\r\n";
}

std::string tooManyNewUsersLine(Language language)
{
    return isFrench(language)
               ? "Trop de nouveaux usagers en ce moment : veuillez rappeler plus tard.\r\n"
               : "Too many new users just now: please call again later.\r\n";
}

std::string refusedSinceLine(Language language, const std::string& callsign,
                             const RefusedSince& refused)
{
    if (isFrench(language)) {
        std::string line = callsign + " : " +
                           countInWords(refused.answers,
                                        "r\x82ponse refus\x82"
                                        "e",
                                        "r\x82ponses refus\x82"
                                        "es") +
                           " depuis la derni\x8Are connexion";
        if (refused.addresses > 0)
            line += ", de " + countInWords(refused.addresses, "adresse", "adresses");
        return line + ".\r\n";
    }
    std::string line = callsign + ": " +
                       countInWords(refused.answers, "refused answer", "refused answers") +
                       " since the last login";
    if (refused.addresses > 0)
        line += ", from " + countInWords(refused.addresses, "address", "addresses");
    return line + ".\r\n";
}

std::string presenceLine(Language language)
{
    return isFrench(language) ? "\r\n[Oui]\r\n" : "\r\n[Yes]\r\n";
}
