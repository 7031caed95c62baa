// The system clock in local time: the one place where a run reads it.
#pragma once

#include <string>

struct LocalClock {
    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

LocalClock readClock();

std::string formatDate(const LocalClock& clock); // MM-DD-YYYY
std::string formatTime(const LocalClock& clock); // HH:MM:SS, 24-hour clock

