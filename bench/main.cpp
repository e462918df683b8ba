// Runs every registered case, or those whose names contain one of the arguments.
#include "bench.h"
#include "raw_sqlcipher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <map>
#include <memory>

namespace bench {

// The map is built on the first call, so registerCase also works during static initialisation,
// when a namespace-scope map might not exist yet. Being sorted, it makes main run the cases in
// name order.
static std::map<std::string, Case> &cases()
{
    static std::map<std::string, Case> all;
    return all;
}

// A second case with the same name replaces the first. The constant result lets a registration
// serve as a variable's initialiser.
bool registerCase(const char *name, Case fn)
{
    cases()[name] = std::move(fn);
    return true;
}

void report(const Result &r)
{
    QString line = QStringLiteral("bench ") + r.name;
    if (r.rows)
        line += QStringLiteral(" rows=%1").arg(*r.rows);
    if (r.seconds)
        line += QStringLiteral(" seconds=%1").arg(*r.seconds, 0, 'f', 4);
    if (r.baseline)
        line += QStringLiteral(" baseline=%1").arg(*r.baseline, 0, 'f', 4);
    // With 2 s against a baseline of 1.6 s this prints ratio=1.250; above 1 means slower than the
    // baseline.
    if (r.seconds && r.baseline && *r.baseline > 0)
        line += QStringLiteral(" ratio=%1").arg(*r.seconds / *r.baseline, 0, 'f', 3);
    if (r.peakMb)
        line += QStringLiteral(" peak_mb=%1").arg(*r.peakMb, 0, 'f', 1);
    if (!r.extra.isEmpty())
        line += u' ' + r.extra;
    std::printf("%s\n", line.toUtf8().constData());
    // Output to a pipe is block-buffered; flushing keeps finished results even if a later case
    // crashes.
    std::fflush(stdout);
}

namespace {

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"), in MB.
double statusMb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &l : lines)
        if (l.startsWith(field))
            return l.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

} // namespace

double peakMb() { return statusMb("VmHWM:"); }

double rssMb() { return statusMb("VmRSS:"); }

// Writing 5 to clear_refs sets VmHWM back to the current resident size. If the file cannot be
// opened, the old peak stays.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

PeakGrowth::PeakGrowth()
{
    // Goes first: freed heap still held by the process would raise m_before, and a case reusing it
    // would show too little growth.
    malloc_trim(0);
    m_before = rssMb();
    resetPeak();
}

double PeakGrowth::mb() const { return peakMb() - m_before; }

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double timeIt(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return t.nsecsElapsed() / 1e9;
}

// Takes a copy because it sorts. {4, 1, 3, 2} gives 2.5, and an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void alternate(int pairs, const std::function<void()> &ours, const std::function<void()> &baseline)
{
    for (int round = 0; round < pairs; ++round) {
        if (round % 2 == 0) {
            ours();
            baseline();
        } else {
            baseline();
            ours();
        }
    }
}

// Created on first use and shared by all cases, so their file names must differ; the directory is
// removed at exit.
QString scratchDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir)
        dir = std::make_unique<QTemporaryDir>();
    return dir->path();
}

} // namespace bench

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed and would
    // fail without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList filters = app.arguments().mid(1);
    for (auto &[name, fn] : bench::cases()) {
        const QString n = QString::fromStdString(name);
        bool wanted = filters.isEmpty();
        // A case-sensitive substring match: "pg_list_1" selects both pg_list_1m and pg_list_10m.
        for (const QString &f : filters)
            wanted = wanted || n.contains(f);
        if (wanted)
            fn();
    }
    return 0;
}
