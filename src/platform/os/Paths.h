#pragma once
// The user's folders, in place of the platform's known folders. Paths come without a trailing
// separator unless stated.
#include <QString>

// Roaming application data: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString RoamingDataFolder();
// Local application data: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
QString LocalDataFolder();

// The program's private temporary folder: $XDG_RUNTIME_DIR/kivERP when XDG_RUNTIME_DIR is set
// (absolute), else <system temp>/kivERP-<uid>. It is created with mode 0700 when missing and
// checked on every call: it must be a real folder (no symbolic link) owned by the current user;
// wrong permission bits on our own folder are reset to 0700. When the name is taken by
// somebody else's folder or by something that is not a folder, a fresh private folder
// <system temp>/kivERP-<uid>-XXXXXX is made and used for the rest of the process.
// Raises EInOutError when no safe folder can be had.
QString ProgramTempFolder();

// Full path of the running executable (/proc/self/exe resolved).
QString ProgramFileName();
// Folder of the running executable, WITH trailing separator ("/opt/kivERP/").
QString ProgramFolder();

// Test support: forget the fallback temporary folder chosen earlier in this process.
void ResetProgramTempFolder();
