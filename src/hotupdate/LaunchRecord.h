// LaunchRecord: what this device knows of its launches, "launch.json" in the
// update directory, kept apart from the install so that a restore never
// takes it back: the starts that ran the scripts of an updated release
// without reaching "LaunchOk" (the launch-pending count), the totals of the
// releases that failed their launch here (which the update check skips),
// and the last rollback.
//
// RollBack() is the one way back: it records the failed release as bad and
// the rollback, durably, then restores the kept install (KeptInstall.h). A
// file that does not parse reads as an empty record: losing the list only
// costs one more try of a bad release, which rolls back again.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace TarnCore {

struct AppInfo;

// The total of the release whose files are installed: the record's
// contentTotalHash when it has one (a release with deferred entries),
// otherwise its assetTotalHash.
std::string InstalledTotal(const AppInfo& info);
// The first 12 characters of a total, for messages.
std::string ShortTotal(const std::string& total);

struct LaunchRecord {
  static constexpr const char* FILE_NAME = "launch.json";
  // The bad totals remembered, newest last.
  static constexpr size_t kMaxBad = 32;

  struct Rollback {
    std::string from, to, reason;  // totals, and why the launch failed
  };

  int pending = 0;  // starts since the last "LaunchOk" that ran updated scripts
  std::vector<std::string> bad;
  std::optional<Rollback> lastRollback;

  static LaunchRecord Load(const std::string& updateDir);
  // Durable; throws std::runtime_error when it could not be written.
  void Save(const std::string& updateDir) const;
  bool IsBad(const std::string& total) const;
  void AddBad(const std::string& total);
};

// Rolls the update directory back to its kept install because the launch
// of the installed release failed for reason; nothing (and nothing done)
// when no install is kept. Throws when the restore failed part way (the
// next start finishes it).
std::optional<LaunchRecord::Rollback> RollBack(const std::string& updateDir, const std::string& reason);

// Finishes a restore that a kill cut short (KeptInstall::Resume); it is
// then this run's rollback, with the reason the record kept. True when one
// was finished.
bool ResumeRollBack(const std::string& updateDir);

// This run's rollback, for the scripts and the run's report; empty reason
// when none happened.
const LaunchRecord::Rollback& RunRollback();
// The total of a release this run's check refused as bad; empty otherwise.
std::string& SkippedBadTotal();
// The resource level the scripts of this run launched with, once
// "LaunchOk" ran: a step download raises the level before it fetches, and
// the install it keeps is the one at that level.
std::optional<int>& LaunchedLevel();

}  // namespace TarnCore
