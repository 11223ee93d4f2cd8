// getDnsAddress reads whatever nslookup printed. Its parsing (the lines
// findstr keeps, then the first address-looking text) runs here on arbitrary
// output. Properties: no crash; the result is empty or 7-15 characters of
// four 1-3 digit groups taken from a kept line.
#include "diag/cmdProbe.h"
#include "fuzzSupport.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString kept = keepAddressLines(QString::fromUtf8(bytes.trimmed()));
    const QString address = parseDnsAddress(kept);
    if (!address.isEmpty()) {
        static const QRegularExpression shape(
            QStringLiteral("^[0-9]{1,3}.[0-9]{1,3}.[0-9]{1,3}.[0-9]{1,3}$"));
        FUZZ_CHECK(shape.match(address).hasMatch());
        FUZZ_CHECK(kept.contains(address));
    }
    // The raw output too: the parser must stand text that findstr did not filter.
    (void)parseDnsAddress(QString::fromUtf8(bytes));
    return 0;
}
