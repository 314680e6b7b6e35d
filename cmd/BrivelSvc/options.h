// The service program's command-line options (kept apart from main so the parser can be
// exercised with them natively).
#pragma once

#include "common/flags.h"

namespace brivel::svc {

inline void DefineServiceOptions(FlagSet& flags) {
    flags.Bool("install", "安装并启动服务(需管理员)");
    flags.Bool("uninstall", "停止并卸载服务(需管理员)");
    flags.Bool("console", "前台调试模式(不注册服务)");
    flags.String("preset", "按安装程序交来的文件写入配置, 读后删除(需管理员)");
    flags.String("report", "把诊断信息写入这个新文件(不覆盖已有文件, 供管理工具以 SYSTEM 运行)");
}

}  // namespace brivel::svc
