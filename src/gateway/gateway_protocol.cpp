#include "gateway_protocol.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace qunfa::gateway {

QString describe(int code)
{
    switch (code) {
    case Ok: return QStringLiteral("操作成功");
    case BadSignature: return QStringLiteral("帐号或密码错误");
    case UnknownAccount: return QStringLiteral("帐号不存在");
    case StaleTimestamp: return QStringLiteral("请求时间与服务器时间相差超过5分钟，请校准本机时钟");
    case ReplayedNonce: return QStringLiteral("重复的请求，已被服务器拒绝");
    case MalformedRequest: return QStringLiteral("请求格式错误");
    case TooManyNumbers: return QStringLiteral("号码数量超过500个");
    case EmptyNumbers: return QStringLiteral("号码列表为空");
    case InsufficientBalance: return QStringLiteral("帐户余额不足");
    case CardUnknown: return QStringLiteral("充值卡号不存在");
    case CardUsed: return QStringLiteral("充值卡已被使用");
    case CardWrongPassword: return QStringLiteral("充值卡密码错误");
    case Refused: return QStringLiteral("网关拒绝发送");
    case EmptyPart: return QStringLiteral("短信内容为空");
    case RequestTooLarge: return QStringLiteral("请求数据过大");
    case ServerFailure: return QStringLiteral("网关服务器内部错误");
    case UnknownOperation: return QStringLiteral("网关不支持该操作");
    case KeyConflict: return QStringLiteral("提交编号已用于其他内容");
    case BadNumber: return QStringLiteral("号码格式错误");
    case NoAddress: return QStringLiteral("未设置网关服务器地址");
    case ConnectionRefused: return QStringLiteral("无法连接网关服务器（连接被拒绝）");
    case Timeout: return QStringLiteral("网关服务器响应超时");
    case MalformedAnswer: return QStringLiteral("网关服务器的应答无法识别");
    case TlsFailure: return QStringLiteral("与网关服务器的安全连接失败（证书无效或加密协商失败）");
    case NetworkError: return QStringLiteral("网络错误，无法与网关服务器通信");
    case HostNotFound: return QStringLiteral("找不到网关服务器（地址无法解析）");
    case InvalidAddress: return QStringLiteral("网关服务器地址或端口无效");
    case ConnectionLost: return QStringLiteral("与网关服务器的连接中断");
    }
    return QStringLiteral("未知错误（代码%1）").arg(code);
}

QByteArray canonicalRequest(const QByteArray &method, const QByteArray &path, const QByteArray &account,
                            const QByteArray &timestamp, const QByteArray &nonce,
                            const QByteArray &idempotencyKey, const QByteArray &body)
{
    const QByteArray bodyHash = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    return method + '\n' + path + '\n' + account + '\n' + timestamp + '\n' + nonce + '\n' + idempotencyKey
        + '\n' + bodyHash;
}

QByteArray sign(const QString &password, const QByteArray &canonical)
{
    return QMessageAuthenticationCode::hash(canonical, password.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QByteArray cardProof(const QString &cardPassword, const QString &cardNo, const QByteArray &nonce)
{
    return QMessageAuthenticationCode::hash(cardNo.toUtf8() + '\n' + nonce, cardPassword.toUtf8(),
                                            QCryptographicHash::Sha256)
        .toHex();
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray randomToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
}

bool isToken(const QByteArray &token)
{
    if (token.size() < 16 || token.size() > 64)
        return false;
    for (char c : token) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace qunfa::gateway
