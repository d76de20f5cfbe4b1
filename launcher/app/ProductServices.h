// The services the Launcher program binds its windows to (launcher/ui/UiServices.h): the sound
// player (Sound.h), the hardware and driver check before a game starts (HardwareCheck.h), and
// the current product's rules object (ProductSpecific.h) for titles, links, fonts, style sheets
// and the channel.
//
// Install installs the object for the windows, the product layer's font and warning hooks with
// it, and puts the previous services back when the object goes away.
//
// Threads: the GUI thread only, like the windows that call it.
#pragma once

#include "launcher/ui/UiServices.h"

namespace Corvane {

class ProductUiServices final : public UiServices {
 public:
  ProductUiServices() = default;
  ~ProductUiServices() override;
  ProductUiServices(const ProductUiServices&) = delete;
  ProductUiServices& operator=(const ProductUiServices&) = delete;

  // Makes this the process's services (SetUiServices) and hooks the product layer to the
  // windows: fonts go into the application's font database, driver warnings into a Prompt.
  void Install();

  bool PlaySound(const std::string& name, bool flag, bool loop, int32_t startDelay,
                 int32_t fadeIn, int32_t endDelay, int32_t fadeOut, int32_t startVolume,
                 int32_t playVolume, int32_t endVolume) override;
  bool Play(const std::string& name, int32_t volume) override;
  bool StopSound(const std::string& name) override;
  void MuteAll() override;
  void ToggleMute() override;
  bool IsMuted() override;
  void ShutdownSound() override;

  QString ProductTitle() override;
  QString LauncherTitle() override;
  QString LinkUrl(int32_t id) override;
  QString ReleaseChannel() override;
  bool IsBeta() override;
  bool IsPublicTest() override;
  bool IsRetail() override;
  bool HasPublicTest() override;
  bool ShowPublicTestPage() override;
  bool ShowUIOnAgentCheck() override;
  QString IconResource() override;
  int32_t SlideshowIntervalSeconds() override;
  bool LoadFonts() override;
  QString LocalizeStyleSheet(const QString& styleSheet, const QString& locale) override;
  QString MinimumSpecs(const QString& key) override;
  QString ProductTitleForCode(const std::string& code) override;
  void LaunchPublicTest() override;
  QString ResourceFolder() override;

  // Runs the hardware and driver check of the current product; a warning or failure is shown
  // in a Prompt and the user's answer decides.
  bool CheckSystemBeforePlay() override;

 private:
  bool m_installed = false;
  UiServices* m_previous = nullptr;
};

}  // namespace Corvane
