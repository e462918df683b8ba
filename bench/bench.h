#pragma once
// The benchmark harness: every case prints one line
//   bench NAME rows=N seconds=S baseline=B ratio=R peak_mb=M
// so that a script can compare runs. Unset figures are left out.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

struct Result {
    QString name;
    std::optional<qint64> rows;
    std::optional<double> seconds;
    std::optional<double> baseline;
    std::optional<double> peakMb;
    QString extra; // further key=value pairs, already formatted
};

void report(const Result &r);
// Peak resident memory of the process so far, in MB.
double peakMb();
// Resident memory now, in MB.
double rssMb();
// Resets the peak so that the next case measures its own (Linux clear_refs).
void resetPeak();
// The peak resident memory a piece of work adds: from construction (after
// giving freed heap back, so earlier work does not hide it) to mb().
class PeakGrowth {
public:
    PeakGrowth();
    double mb() const;

private:
    double m_before;
};
// CPU seconds the process has used so far (all threads).
double cpuSeconds();
// Seconds of wall time that fn takes.
double timeIt(const std::function<void()> &fn);
// The median of some figures (0 for none): what every pairing reports.
double median(std::vector<double> v);
// Runs `pairs` pairs of ours and the baseline, each pair in the other order
// than the one before, so that neither always meets a warmer machine.
void alternate(int pairs, const std::function<void()> &ours, const std::function<void()> &baseline);
// A temporary folder that lives until the harness ends.
QString scratchDir();

using Case = std::function<void()>;
bool registerCase(const char *name, Case fn);

} // namespace bench

#define QUNFA_BENCH_CAT2(a, b) a##b
#define QUNFA_BENCH_CAT(a, b) QUNFA_BENCH_CAT2(a, b)
// QUNFA_BENCH(name) { ...body... }
#define QUNFA_BENCH(name)                                                        \
    static void QUNFA_BENCH_CAT(bench_fn_, __LINE__)();                          \
    static const bool QUNFA_BENCH_CAT(bench_reg_, __LINE__) =                    \
        bench::registerCase(name, &QUNFA_BENCH_CAT(bench_fn_, __LINE__));        \
    static void QUNFA_BENCH_CAT(bench_fn_, __LINE__)()
