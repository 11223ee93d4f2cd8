/*
 * Chooses which screen sources to try and opens the first that works. screenSourceOrder turns an
 * override string into a list of kinds, and openScreenSource walks such a list, making sources
 * through the caller's factory. The null source defined here can stand in where no screen is
 * wanted.
 */
#include "platform/screenSource.h"

#include <cstring>

namespace platform {

const char *const kScreenSourceVariable = "PELMAR_SCREEN_SOURCE";

namespace {

class nullScreenSource : public screenSource
{
public:
    // Negative sizes become 0, and the size is reported only once open has run.
    nullScreenSource(int32_t width, int32_t height)
        : m_width(width > 0 ? width : 0)
        , m_height(height > 0 ? height : 0)
    {
    }

    const char *name() const override { return "null"; }
    openResult open(uint32_t) override
    {
        m_open = true;
        return openResult::opened;
    }
    int32_t width() const override { return m_open ? m_width : 0; }
    int32_t height() const override { return m_open ? m_height : 0; }
    grabResult grab(uint8_t *, size_t, uint32_t, bool) override
    {
        return m_open ? grabResult::noChange : grabResult::unsupported;
    }
    const pointerState &pointer() const override { return m_pointer; }

private:
    int32_t m_width;
    int32_t m_height;
    bool m_open = false;
    pointerState m_pointer;
};

} // namespace

std::vector<sourceKind> screenSourceOrder(const char *overrideValue, std::string *warning)
{
    // The null source is not in the usual order, so it is tried only when named.
    const std::vector<sourceKind> rule = { sourceKind::duplication, sourceKind::fallback };
    if (!overrideValue || !*overrideValue || strcmp(overrideValue, "auto") == 0)
        return rule;
    if (strcmp(overrideValue, "duplication") == 0)
        return { sourceKind::duplication };
    if (strcmp(overrideValue, "fallback") == 0 || strcmp(overrideValue, "gdi") == 0)
        return { sourceKind::fallback };
    if (strcmp(overrideValue, "null") == 0)
        return { sourceKind::null };
    // Matching is case-sensitive, so "GDI" ends here. `warning` is written in this case alone;
    // callers can test it for being empty.
    if (warning) {
        *warning = std::string(kScreenSourceVariable) + "=\"" + overrideValue
            + "\" is not one of auto, duplication, fallback, gdi, null; the usual order is used";
    }
    return rule;
}

openedSource openScreenSource(
    const std::vector<sourceKind> &order, const sourceFactory &factory, const sourceRequest &request)
{
    openedSource result;
    for (sourceKind kind : order) {
        std::unique_ptr<screenSource> source = factory ? factory(kind) : nullptr;
        if (!source)
            continue;
        const uint32_t index
            = kind == sourceKind::fallback ? request.fallbackMonitor : request.duplicationOutput;
        // Both kinds of failure move on to the next source. The failed one is destroyed at the end
        // of this pass, before the factory makes another.
        if (source->open(index) == openResult::opened) {
            result.source = std::move(source);
            result.kind = kind;
            return result;
        }
    }
    // `kind` is also null here, as it is for an opened null source, so only `source` tells failure
    // from success.
    return result;
}

std::unique_ptr<screenSource> createNullScreenSource(int32_t width, int32_t height)
{
    return std::make_unique<nullScreenSource>(width, height);
}

} // namespace platform
