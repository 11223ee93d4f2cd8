#include "capture/encoderSettings.h"

const std::map<int, QString> &qualityProfiles()
{
    static const std::map<int, QString> table = { { 0, QStringLiteral("baseline") },
        { 1, QStringLiteral("main") }, { 2, QStringLiteral("high444") } };
    return table;
}

const std::map<int, QString> &qualityLabels()
{
    static const std::map<int, QString> table = { { 0, QString::fromUtf8("基本画质") },
        { 1, QString::fromUtf8("主流画质") }, { 2, QString::fromUtf8("高清画质") } };
    return table;
}

const std::map<int, int> &frameRates()
{
    static const std::map<int, int> table = { { 0, 10 }, { 1, 20 }, { 2, 30 }, { 3, 40 }, { 4, 50 } };
    return table;
}

QString qualityProfile(int index)
{
    const auto it = qualityProfiles().find(index);
    return it == qualityProfiles().end() ? QString() : it->second;
}

int frameRate(int index)
{
    const auto it = frameRates().find(index);
    return it == frameRates().end() ? 0 : it->second;
}
