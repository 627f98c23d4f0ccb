// The name filters of the window's file dialogs.
#pragma once

namespace FileFilters {

inline constexpr char Patch[] = "Velorn patch files (*.velpatch);;All files (*)";
inline constexpr char Log[] = "Log files (*.log);;All files (*)";
inline constexpr char Script[] = "velorn-cli scripts (*.txt *.velorn);;All files (*)";

}  // namespace FileFilters
