#pragma once
// The shell's identity and its entry point. Free of GTK so that the commands can use the identity
// without pulling the toolkit into their tests.
#include <string_view>

namespace keldra::shell {

inline constexpr std::string_view kProductName = "Keldra";
inline constexpr std::string_view kVersion = KELDRA_VERSION;
// Names the per-user data folder (widget files, the web view's local storage) and the program class.
inline constexpr std::string_view kApplicationId = "it.keldra.desktop";

// The scheme and host the page is served from: keldra://app/index.html.
inline constexpr std::string_view kScheme = "keldra";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kStartUri = "keldra://app/index.html";
// window.webkit.messageHandlers.<name> on the page.
inline constexpr std::string_view kBridgeName = "keldra";

inline constexpr int kInitialWidth = 1280;
inline constexpr int kInitialHeight = 800;
inline constexpr int kMinimumWidth = 960;
inline constexpr int kMinimumHeight = 600;

// Builds the window, loads the page and runs the event loop; returns the process exit status.
int run_app(int argc, char** argv);

}  // namespace keldra::shell
