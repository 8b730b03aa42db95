#pragma once
// The demo hub's pages: a small German product site with every kind of link and page that the
// window's behaviour depends on.

#include <string>

namespace kelvo::devhub {

struct SiteAddresses {
  int port = 0;         // the hub's own origin, https://localhost:<port>
  int second_port = 0;  // a foreign origin, https://localhost:<second_port>
};

std::string start_page(const SiteAddresses& site);
std::string second_page();
std::string page_without_body();  // XHTML, so the document really has no body
std::string page_with_own_title_bar();
std::string page_with_foreign_iframe(const SiteAddresses& site);
std::string framed_page();  // served by the foreign origin
std::string redirect_target_page();
std::string stalled_page();  // its picture never arrives, so its load event never fires
std::string style_sheet();
std::string report_script();

}  // namespace kelvo::devhub
