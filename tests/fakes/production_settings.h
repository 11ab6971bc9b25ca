// The settings record with the production values, for tests that check the policies against
// the real addresses.
#pragma once

#include "src/app/settings.h"

namespace zelk {

inline Settings production_settings() {
  Settings s;
  s.product_name = "ZELK";
  s.version = "0.2.3";
  s.app_url = "https://app.zelk.kr";
  s.api_url = "https://api.zelk.kr";
  s.identity_hosts = {"accounts.google.com", "accounts.google.co.kr", "accounts.youtube.com"};
  s.embedded_scheme = "zelk";
  s.main_label = "main";
  return s;
}

}  // namespace zelk
