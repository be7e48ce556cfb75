#include "capture/fetch/HttpDate.h"

#include <array>

#include "capture/text/Ascii.h"

namespace webcrate::fetch {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                        "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Civil {
  int64_t year = 0;
  int month = 0;  // 1-12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads the text left to right; any mismatch leaves it failed for good.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool Literal(std::string_view literal) {
    if (!ok_ || !text::StartsWithIgnoringCase(text_, literal)) return ok_ = false;
    text_.remove_prefix(literal.size());
    return true;
  }
  // The index in `names` of the one the text goes on with, -1 for none.
  template <size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    for (size_t i = 0; ok_ && i < N; ++i) {
      if (text::StartsWithIgnoringCase(text_, names[i])) {
        text_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return -1;
  }
  int Digits(size_t count) {
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!ok_ || text_.empty() || !text::IsAsciiDigit(text_.front())) {
        ok_ = false;
        return 0;
      }
      value = value * 10 + (text_.front() - '0');
      text_.remove_prefix(1);
    }
    return value;
  }
  bool Starts(char c) const { return ok_ && !text_.empty() && text_.front() == c; }
  bool Done() const { return ok_ && text_.empty(); }

 private:
  std::string_view text_;
  bool ok_ = true;
};

void TimeOfDay(Cursor& in, Civil& date) {
  date.hour = in.Digits(2);
  in.Literal(":");
  date.minute = in.Digits(2);
  in.Literal(":");
  date.second = in.Digits(2);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Civil> ImfFixdate(std::string_view text) {
  Cursor in(text);
  Civil date;
  in.Name(kDays);
  in.Literal(", ");
  date.day = in.Digits(2);
  in.Literal(" ");
  date.month = in.Name(kMonths) + 1;
  in.Literal(" ");
  date.year = in.Digits(4);
  in.Literal(" ");
  TimeOfDay(in, date);
  in.Literal(" GMT");
  if (!in.Done()) return std::nullopt;
  return date;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; the year is two digits, placed later.
std::optional<Civil> Rfc850Date(std::string_view text) {
  Cursor in(text);
  Civil date;
  in.Name(kLongDays);
  in.Literal(", ");
  date.day = in.Digits(2);
  in.Literal("-");
  date.month = in.Name(kMonths) + 1;
  in.Literal("-");
  date.year = in.Digits(2);
  in.Literal(" ");
  TimeOfDay(in, date);
  in.Literal(" GMT");
  if (!in.Done()) return std::nullopt;
  return date;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<Civil> AsctimeDate(std::string_view text) {
  Cursor in(text);
  Civil date;
  in.Name(kDays);
  in.Literal(" ");
  date.month = in.Name(kMonths) + 1;
  in.Literal(" ");
  if (in.Starts(' ')) {
    in.Literal(" ");
    date.day = in.Digits(1);
  } else {
    date.day = in.Digits(2);
  }
  in.Literal(" ");
  TimeOfDay(in, date);
  in.Literal(" ");
  date.year = in.Digits(4);
  if (!in.Done()) return std::nullopt;
  return date;
}

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDaysIn[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar
// (the days_from_civil algorithm of H. Hinnant's date library notes).
int64_t DaysSinceEpoch(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The year of the day `days` after 1970-01-01 (civil_from_days, likewise).
int64_t YearOfDay(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 is March
  return year_of_era + era * 400 + (shifted_month >= 10 ? 1 : 0);
}

constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

int64_t FullYear(int64_t two_digits, int64_t now) {
  const int64_t this_year = YearOfDay(FloorDiv(now, kSecondsPerDay));
  const int64_t century = this_year - ((this_year % 100) + 100) % 100;
  int64_t year = century + two_digits;
  if (year > this_year + 50) year -= 100;
  if (year <= this_year - 50) year += 100;
  return year;
}

std::optional<int64_t> Seconds(const Civil& date) {
  if (date.month < 1 || date.day < 1 || date.day > DaysInMonth(date.year, date.month)) return std::nullopt;
  // 60 is a leap second, which the grammar allows.
  if (date.hour > 23 || date.minute > 59 || date.second > 60) return std::nullopt;
  return DaysSinceEpoch(date.year, date.month, date.day) * kSecondsPerDay + date.hour * 3600 + date.minute * 60 +
         date.second;
}

}  // namespace

std::optional<int64_t> ParseHttpDate(std::string_view text, int64_t now) {
  text = text::Trim(text);
  std::optional<Civil> date = ImfFixdate(text);
  if (!date) date = AsctimeDate(text);
  if (!date) {
    date = Rfc850Date(text);
    if (date) date->year = FullYear(date->year, now);
  }
  if (!date) return std::nullopt;
  return Seconds(*date);
}

}  // namespace webcrate::fetch
