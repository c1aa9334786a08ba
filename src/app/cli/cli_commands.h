#pragma once
// The sub-commands of melotir-cli. Each returns the process exit status:
// 0 done, 1 failed (the reason on standard error), 2 usage error.

namespace melotir::cli {

int runSd(int argc, char** argv);      // argv[0] is "sd"
int runSend(int argc, char** argv);    // argv[0] is "send"
int runResume(int argc, char** argv);  // argv[0] is "resume"
int runEstimate(int argc, char** argv);  // argv[0] is "estimate"
int runPreview(int argc, char** argv);   // argv[0] is "preview"
int runPrepare(int argc, char** argv);  // argv[0] is "prepare"
int runJournal(int argc, char** argv);  // argv[0] is "journal"

}  // namespace melotir::cli
