// Time: packed DOS file times in local time, and the shell's own clock, kept as an offset
// from the host clock so that DATE and TIME never change the host's.
#include <sys/time.h>

#include <ctime>

#include "dos/dos_internal.h"

namespace kova::dos {
namespace {

// Months and days count from 1, so the smallest valid date word is 1 << 5 | 1 = 33, not 0.
constexpr PackedDateTime FirstTime = (1u << 5 | 1u) << 16;  // 1-01-1980 0:00:00
// The year field counts from 1980 in 7 bits, so 127 is 2107; seconds are stored in twos, so 29
// means 58.
constexpr PackedDateTime LastTime =
    ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);  // 12-31-2107 23:59:58

int64_t HostNowUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

bool IsLeap(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, because it indexes the table unchecked; callers test it first and rely on
// || stopping there.
unsigned DaysIn(unsigned year, unsigned month) {
  static constexpr unsigned Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : Days[month - 1];
}

// Compares just the six fields a caller fills by hand; weekday, DST flag and offset are unset in
// such a tm.
bool SameLocal(const tm& a, const tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// Seconds since the epoch of a local time; DST left to the host's rules. mktime looks at
// the host's zone file on every call, so the common case is worked out from the offset
// localtime_r gives: when that offset holds a day either side, there is no change of
// offset near, and the answer is the one mktime would give. Near a change, mktime decides.
time_t LocalToEpoch(const FileDateTime& t) {
  tm local{};
  local.tm_year = t.Year - 1900;
  local.tm_mon = t.Month - 1;
  local.tm_mday = t.Day;
  local.tm_hour = t.Hour;
  local.tm_min = t.Minute;
  local.tm_sec = t.Second;
  tm asUtc = local;
  // Reads the local fields as if they were UTC. It works on a copy because timegm normalizes its
  // argument, and SameLocal and mktime still need the fields as given.
  const time_t utc = timegm(&asUtc);
  tm probe{};
  if (utc != static_cast<time_t>(-1) && localtime_r(&utc, &probe) != nullptr) {
    // At two hours east of UTC, 12:00 local gives utc = 12:00 UTC and an offset of 7200, so guess
    // is 10:00 UTC, which localtime_r must turn back into 12:00.
    const time_t guess = utc - probe.tm_gmtoff;
    const time_t before = guess - 86400, after = guess + 86400;
    tm at{}, early{}, late{};
    // Fields that are no real date, such as 30 February, fail SameLocal as well and go on to
    // mktime, which carries them over into March.
    if (localtime_r(&guess, &at) != nullptr && localtime_r(&before, &early) != nullptr &&
        localtime_r(&after, &late) != nullptr && SameLocal(at, local) &&
        early.tm_gmtoff == at.tm_gmtoff && late.tm_gmtoff == at.tm_gmtoff) {
      return guess;
    }
  }
  // -1 makes mktime find out whether DST applies; the 0 left by the initializer would claim
  // standard time.
  local.tm_isdst = -1;
  return mktime(&local);
}

tm EpochToLocal(int64_t us) {
  // Rounds down, where division alone rounds towards zero: -1 us must fall in second -1, not
  // second 0.
  time_t seconds = static_cast<time_t>(us / 1'000'000 - (us % 1'000'000 < 0 ? 1 : 0));
  tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace

PackedDateTime PackHostTime(time_t seconds) {
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return FirstTime;
  FileDateTime t;
  int year = local.tm_year + 1900;
  // The range is tested on the int, before the cast to 16 bits could wrap a far year into a valid
  // one.
  if (year < 1980) return FirstTime;
  if (year > 2107) return LastTime;
  t.Year = static_cast<uint16_t>(year);
  t.Month = static_cast<uint16_t>(local.tm_mon + 1);
  t.Day = static_cast<uint16_t>(local.tm_mday);
  t.Hour = static_cast<uint16_t>(local.tm_hour);
  t.Minute = static_cast<uint16_t>(local.tm_min);
  // A leap second of 60 would pack as 30 and unpack as 60, which UnpackToHostTime refuses.
  t.Second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  return Dos::DosPackTime(t);
}

std::optional<time_t> UnpackToHostTime(PackedDateTime time) {
  FileDateTime t = Dos::DosUnpackTime(time);
  // The bit fields can hold more than a real date: month 0 to 15, hour up to 31, second up to 62.
  // A time of 0 has month 0 and so gives nothing.
  if (t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > DaysIn(t.Year, t.Month) || t.Hour > 23 ||
      t.Minute > 59 || t.Second > 59) {
    return std::nullopt;
  }
  time_t seconds = LocalToEpoch(t);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return seconds;
}

FileDateTime Dos::DosUnpackTime(PackedDateTime time) {
  FileDateTime t;
  // For example 0x58C56A2F splits into 0x58C5, which is 44, 6, 5 (5 June 2024), and 0x6A2F, which
  // is 13, 17, 15 (13:17:30).
  uint16_t date = static_cast<uint16_t>(time >> 16);
  uint16_t clock = static_cast<uint16_t>(time & 0xFFFF);
  t.Year = static_cast<uint16_t>(1980 + (date >> 9));
  t.Month = static_cast<uint16_t>((date >> 5) & 15);
  t.Day = static_cast<uint16_t>(date & 31);
  t.Hour = static_cast<uint16_t>(clock >> 11);
  t.Minute = static_cast<uint16_t>((clock >> 5) & 63);
  t.Second = static_cast<uint16_t>((clock & 31) * 2);
  return t;
}

PackedDateTime Dos::DosPackTime(const FileDateTime& t) {
  if (t.Year < 1980) return FirstTime;
  if (t.Year > 2107) return LastTime;
  // The masks keep an oversized field from spilling into its neighbour, but do not make it valid.
  // An odd second is lost: 31 is stored as 15 and reads back as 30.
  uint32_t date = uint32_t(t.Year - 1980) << 9 | uint32_t(t.Month & 15) << 5 | (t.Day & 31);
  uint32_t clock =
      uint32_t(t.Hour & 31) << 11 | uint32_t(t.Minute & 63) << 5 | ((t.Second / 2) & 31);
  return date << 16 | clock;
}

// While the clock is frozen the offset has no effect.
int64_t Dos::Impl::NowUs() const {
  return frozenUs ? *frozenUs : HostNowUs() + clockOffsetUs;
}

DosDate Dos::DosGetDate() {
  tm local = EpochToLocal(impl_->NowUs());
  DosDate d;
  d.year = static_cast<uint16_t>(local.tm_year + 1900);
  d.month = static_cast<uint16_t>(local.tm_mon + 1);
  d.day = static_cast<uint16_t>(local.tm_mday);
  d.weekday = static_cast<uint16_t>(local.tm_wday);
  return d;
}

DosTime Dos::DosGetTime() {
  int64_t now = impl_->NowUs();
  tm local = EpochToLocal(now);
  DosTime t;
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  t.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  int64_t micro = now % 1'000'000;
  // Before 1970 the remainder is negative; adding a second matches the rounding down in
  // EpochToLocal, so -1 us reads as hundredth 99 of second -1.
  if (micro < 0) micro += 1'000'000;
  t.hundredths = static_cast<uint16_t>(micro / 10'000);
  return t;
}

void Dos::Impl::MoveClock(int64_t targetUs) {
  if (frozenUs) {
    frozenUs = targetUs;
  } else {
    // The offset is replaced, not added to, so repeated settings do not build up.
    clockOffsetUs = targetUs - HostNowUs();
  }
}

bool Dos::DosSetDate(uint16_t year, uint16_t month, uint16_t day) {
  // The last year taken is 2099, though packed file times reach 2107.
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 ||
      day > DaysIn(year, month)) {
    return false;
  }
  int64_t now = impl_->NowUs();
  tm local = EpochToLocal(now);
  FileDateTime t{year,
                 month,
                 day,
                 static_cast<uint16_t>(local.tm_hour),
                 static_cast<uint16_t>(local.tm_min),
                 static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec)};
  time_t seconds = LocalToEpoch(t);
  if (seconds == static_cast<time_t>(-1)) return false;
  // The part below a second is carried over, so setting the date leaves the time of day running on
  // undisturbed.
  int64_t micro = now % 1'000'000;
  if (micro < 0) micro += 1'000'000;
  impl_->MoveClock(int64_t(seconds) * 1'000'000 + micro);
  return true;
}

bool Dos::DosSetTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
  if (hour > 23 || minute > 59 || second > 59 || hundredths > 99) return false;
  // The day comes from the shell's clock, not the host's, so a date set earlier survives a change
  // of time.
  tm local = EpochToLocal(impl_->NowUs());
  FileDateTime t{static_cast<uint16_t>(local.tm_year + 1900),
                 static_cast<uint16_t>(local.tm_mon + 1),
                 static_cast<uint16_t>(local.tm_mday),
                 hour,
                 minute,
                 second};
  time_t seconds = LocalToEpoch(t);
  if (seconds == static_cast<time_t>(-1)) return false;
  impl_->MoveClock(int64_t(seconds) * 1'000'000 + int64_t(hundredths) * 10'000);
  return true;
}

void Dos::FreezeClock(const FileDateTime& t, uint16_t hundredths) {
  time_t seconds = LocalToEpoch(t);
  // An unconvertible time freezes the clock at the epoch instead of failing, as there is no result
  // to report it with.
  if (seconds == static_cast<time_t>(-1)) seconds = 0;
  impl_->frozenUs = int64_t(seconds) * 1'000'000 + int64_t(hundredths % 100) * 10'000;
}

}  // namespace kova::dos
