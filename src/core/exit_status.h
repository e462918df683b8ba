#pragma once
// The exit status of every qunfa program: one table, the same in each man
// page (EXIT STATUS) and in docs/cli.md.
namespace qunfa::exit_status {

inline constexpr int kDone = 0;
// Refused or failed: a file that cannot be read, a bad number, a database or
// start-up error, standard output that cannot be written.
inline constexpr int kFailure = 1;
// The command line does not fit; nothing was touched.
inline constexpr int kUsage = 2;
// The gateway refused: a balance query, a recharge, a submission.
inline constexpr int kGatewayRefused = 3;
// A send run ended with numbers left unsent, or with submissions whose
// outcome the gateway has not confirmed.
inline constexpr int kNotAllSent = 4;
// Ended by Ctrl+C (SIGINT): 128 + 2, as a shell reports it.
inline constexpr int kInterrupted = 130;

} // namespace qunfa::exit_status
