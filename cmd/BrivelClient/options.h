// The client program's command-line options (kept apart from main so the parser can be
// exercised with them natively).
#pragma once

#include "common/flags.h"

namespace brivel::ui {

inline void DefineClientOptions(FlagSet& flags) {
    flags.String("op", "静默写操作: connect | disconnect (提权模式下使用); report: 写诊断信息到 --out 的文件");
    flags.String("out", "--op report 的输出文件");
    flags.String("payload", "操作参数(base64 JSON)");
    flags.String("payload-pipe", "操作参数所在的管道(由主窗口创建, 提权模式下使用)");
    flags.Bool("startup", "登录自启: 只进托盘, 不弹主窗口");
}

}  // namespace brivel::ui
