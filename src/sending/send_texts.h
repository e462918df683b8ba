/*
 * Fixed wording for the start, progress and end of a send run, each held as one inline constant
 * shared by the files that include it. Where a text holds %1, the user of the constant has to fill
 * in a count before showing it.
 */
#pragma once
// The texts a send run shows the operator.
#include <QString>

namespace qunfa::sendtext {

inline const Text kEmptyListText = Text::say("发送列表为空，无法发送");
inline const Text kNoMessageText = Text::say("请先输入短信内容");
inline const Text kNothingCollectedText = Text::say("发送列表为空。请先添加要发送的手机号码，再进行发送");
inline const Text kWindowCaption = Text::say("发送进度");
inline const Text kWindowText = Text::say("正在发送,请稍等...");
inline const Text kSuccessText = Text::say("短信发送成功");
inline const Text kStoppedText = Text::say("短信发送被终止\r\n");
inline const Text kEndedText = Text::say("短信发送结束\r\n");
inline const Text kLeftOverText = Text::say("列表里剩余的号码为发送失败或未发送的号码，您可以再次进行发送");
// The notes begin with a line break because they are added behind a closing text, each on its own
// line.
inline const Text kRefusedNote = Text::say("\r\n其中%1个号码被网关拒绝，已从列表中移除，可在“被拒号码”中查看原因");
inline const Text kUnsettledNote = Text::say("\r\n另有%1个号码的发送结果尚未得到网关确认，下次发送时将先向网关询问，不会重复发送");
// Differs from the note above in what comes next: there the gateway is asked, here the operator
// has to decide.
inline const Text kUnknownNote = Text::say("\r\n另有%1个号码的短信没有得到网关的应答，无法确定是否已经发出；不会自动重发，请在“待定的发送”中决定");
inline const Text kReturnedNote = Text::say("\r\n其中%1个号码确认没有发出，已放回发送列表");
inline const Text kOptOutNote = Text::say("\r\n其中%1个号码在退订名单中，没有发送，已从列表中移除");
inline const Text kEmptyValuesLeftNote =
    Text::say("\r\n其中%1个号码是发送开始后加入列表的，短信要用的列没有值，没有发送，留在发送列表中");
inline const Text kBusyText = Text::say("另一个程序正在发送这个号码列表，请等它结束后再发送");
inline const Text kPendingLeftText = Text::say("有%1个号码的发送结果尚未确定，这次没有发送任何短信。"
                                                "请在“待定的发送”中选择补发、放回发送列表或放弃");
// Ends in a colon: the cause is to be added behind it.
inline const Text kBalanceNotStored = Text::say("短信已发送，但余额无法保存到配置文件：");

} // namespace qunfa::sendtext
