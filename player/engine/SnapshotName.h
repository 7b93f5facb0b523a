#pragma once
// Name of a snapshot file: the local time of the request as
// year_month_day-hour_minute_second.jpg, plain numbers without leading zeros
// (2016_3_7-9_5_2.jpg). Two snapshots in one second share the name; the later
// one replaces the earlier.
#include <ctime>
#include <string>

namespace engine {

inline std::string SnapshotFileName(const std::tm& local) {
  return std::to_string(local.tm_year + 1900) + "_" + std::to_string(local.tm_mon + 1) + "_" +
         std::to_string(local.tm_mday) + "-" + std::to_string(local.tm_hour) + "_" + std::to_string(local.tm_min) +
         "_" + std::to_string(local.tm_sec) + ".jpg";
}

}  // namespace engine
