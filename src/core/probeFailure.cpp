#include "core/probeFailure.h"

#include <QRegularExpression>

namespace {

struct failure
{
    const char *pattern; // case-insensitive, on the whole output
    const char *text; // UTF-8
};

// The first that matches wins: a name that does not resolve also shows no
// answers, so it comes before the losses.
const failure kFailures[] = {
    { "name or service not known|temporary failure in name resolution|unknown host|could not find host"
      "|no address associated with hostname|cannot handle \"host\"|unable to resolve target system name"
      "|找不到主机|无法解析目标系统名称",
        "无法解析目标域名：DNS 没有给出该主机的地址（域名错误、DNS 服务器不可用或本机未联网）" },
    { "network is unreachable|no route to host|destination (host|net) unreachable|transmit failed|"
      "无法访问目标主机|无法访问目标网|传输失败",
        "网络不可达：本机没有通往目标的路由（网络未连接、网关或防火墙拦截）" },
    { "operation not permitted|permission denied|拒绝访问",
        "本机不允许发送探测包（权限不足或被安全软件拦截）" },
    { "\\b100(\\.0)?% (packet )?loss|\\(100% loss\\)|100% 丢失",
        "目标没有应答：全部探测都已超时（目标主机不响应探测或被防火墙拦截）" },
    // traceroute marks a hop that reports the target unreachable.
    { " ![HNPX]\\b", "路由途中有节点报告目标不可达或拒绝转发" },
};

} // namespace

namespace probeFailure {

QString explain(const QString &output)
{
    for (const failure &f : kFailures) {
        const QRegularExpression re(QString::fromUtf8(f.pattern), QRegularExpression::CaseInsensitiveOption);
        if (re.match(output).hasMatch())
            return QString::fromUtf8(f.text);
    }
    return QString();
}

QString withExplanation(const QString &output)
{
    const QString why = explain(output);
    if (why.isEmpty())
        return output;
    // One empty line between the output and its reason.
    const QString gap = output.endsWith(QLatin1Char('\n')) ? QStringLiteral("\n") : QStringLiteral("\n\n");
    return output + gap + QString::fromUtf8("说明：") + why;
}

} // namespace probeFailure
