#pragma once
// One harness per parser of outside input. Each harness program defines
// FuzzOne; two drivers call it: libFuzzer (LibFuzzerMain.cpp, built by
// scripts/fuzz.sh with the sanitizers) and the plain regression driver
// (RegressionMain.cpp, part of the normal build), which replays every input
// that ever crashed, hung or leaked.
//
// A harness must give the same answer for the same input, leave nothing
// behind (files, threads, memory) and never wait on the clock for longer than
// its own deadline: a hang is a finding of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Runs one input through the parser; returns 0 (libFuzzer reserves other values).
int FuzzOne(const uint8_t* data, size_t size);

namespace fuzz {

// A property every input must keep. A broken one aborts with the text, so
// both drivers report it as a crash and libFuzzer saves the input.
void Check(bool ok, const char* what);

// This process's scratch folder, made on first use and removed at exit.
const std::string& ScratchDir();
// Writes bytes to a file in the scratch folder (replacing it); the full path.
std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size);
// Removes a file or a folder tree; missing is fine.
void RemoveTree(const std::string& path);

// Little-endian fields of an input, zero past its end.
uint32_t Le32(const uint8_t* data, size_t size, size_t at);
int64_t Le64(const uint8_t* data, size_t size, size_t at);

}  // namespace fuzz
