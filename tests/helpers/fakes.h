#pragma once
#include "helpers/seams.h"

#include <QString>
#include <QStringList>
#include <vector>

// A process table of made-up processes; what is ended is recorded, not done.
struct FakeProcessTable final : helpers::ProcessTable {
  std::vector<platform::ProcessInfo> processes;
  std::int64_t self = 100;
  unsigned uid = 1000;
  std::vector<std::vector<std::int64_t>> endCalls;
  std::vector<QString>* events = nullptr;

  std::vector<platform::ProcessInfo> list() const override { return processes; }
  std::vector<std::int64_t> end(const std::vector<platform::ProcessInfo>& ps) override {
    std::vector<std::int64_t> pids;
    for (const auto& p : ps) pids.push_back(p.pid);
    endCalls.push_back(pids);
    if (events) events->push_back(QStringLiteral("end"));
    return pids;
  }
  std::int64_t selfPid() const override { return self; }
  unsigned selfUid() const override { return uid; }
};

struct StartCall {
  QString program;
  QStringList args;
  QString workingDir;
};

struct FakeStarter final : helpers::ProgramStarter {
  std::vector<StartCall> calls;
  std::int64_t result = 4242;
  std::vector<QString>* events = nullptr;
  std::int64_t start(const QString& program, const QStringList& args,
                     const QString& workingDir) override {
    calls.push_back({program, args, workingDir});
    if (events) events->push_back(QStringLiteral("start"));
    return result;
  }
};

#include <QDir>
#include <QFile>

// An executable file of that name in a folder, enough for the program lookup.
inline bool addProgram(const QString& folder, const QString& name) {
  QFile f(QDir(folder).filePath(name));
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write("#!/bin/sh\n");
  f.close();
  return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}
