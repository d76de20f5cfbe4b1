// The per-installation single-instance link: one Launcher process per game installation.
//
// The main game's product rules build a name from the install folder ("$GAMES$TEST$QOR
// LAUNCHER") and Claim it. A name is a second local server, beside the single-application one:
// "quillmar-instance-" + the first 16 hexadecimal digits of the SHA-1 of the name, in the user's
// temporary folder, reachable by this user only. The first process to claim a name listens
// under it until it exits; a later process that claims the same name connects, sends "wakeUp"
// (the running one comes to the front), and carries on without the name.
//
// Threads: Claim may be called from any thread (the flow calls it on its result thread); it
// blocks for at most kLookupTimeoutMs twice. The listening server lives on the Qt application's
// thread: a registration from another thread is posted there and takes effect once that thread's
// event loop runs. The wake-up handler runs on the application's thread.
#pragma once

#include <QString>

#include <functional>

namespace Corvane::SingleInstance {

inline constexpr int kLookupTimeoutMs = 1000;
inline constexpr const char* kWakeUpMessage = "wakeUp";

// Answers 1 when another process holds the name (it has been asked to come to the front, unless
// it did not answer in time), 0 when this process now holds it. The second text is ignored.
int Claim(const char* name, const char* unused = nullptr);

// Makes this process the holder of the name (a stale socket of a dead holder is replaced). The
// outcome is not reported: a failure only means that later Launchers will not find this one.
void Register(const QString& name);
// Stops holding the name.
void Unregister();
// Unregister at the end of the Qt application (registered by the first Register).
void Cleanup();

// What a wake-up from a later process does (the interface layer activates the application).
void SetWakeUpHandler(std::function<void()> handler);

QString ServerNameFor(const QString& name);
bool IsHeldForTesting();
void ResetForTesting();

}  // namespace Corvane::SingleInstance
