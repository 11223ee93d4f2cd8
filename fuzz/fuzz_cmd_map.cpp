// The command runner maps a Windows console command line to programs with
// argument lists. The host part comes from what the user typed. Properties,
// for any command line: nothing but the mapped programs can be chosen; a host
// is passed as exactly one argument, never split, never an option; a refused
// line runs nothing.
#include "fuzzSupport.h"
#include "platform/linux/diag/cmdMap.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const QString localName = QString::fromUtf8(QByteArray::fromStdString(in.piece(40)));
    const QString line = QString::fromUtf8(QByteArray::fromStdString(in.rest()));
    const cmdPlan plan = mapCommandLine(line, localName);
    if (!plan.accepted) {
        FUZZ_CHECK(plan.steps.empty());
        FUZZ_CHECK(!plan.refusal.isEmpty());
        return 0;
    }
    static const QSet<QString> allowed = { "ping", "traceroute", "tracepath", "ip", "nslookup" };
    // The fixed arguments of the table; anything else is the host or a count.
    static const QSet<QString> fixed = { "-c", "addr", "route", "show" };
    FUZZ_CHECK(!plan.steps.empty());
    for (const cmdStep &step : plan.steps) {
        FUZZ_CHECK(!step.alternatives.empty());
        for (const programCall &call : step.alternatives) {
            FUZZ_CHECK(allowed.contains(call.program));
            for (const QString &arg : call.arguments) {
                FUZZ_CHECK(!arg.isEmpty());
                if (!fixed.contains(arg))
                    FUZZ_CHECK(!arg.startsWith('-'));
                // Besides the table's words only a count (digits) or the
                // host typed in the line can appear.
                bool digits = true;
                for (const QChar c : arg)
                    digits = digits && c.isDigit();
                if (call.program != "nslookup")
                    FUZZ_CHECK(fixed.contains(arg) || digits || line.contains(arg));
            }
        }
    }
    return 0;
}
