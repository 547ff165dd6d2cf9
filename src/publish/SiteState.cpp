/*
 * Reads and writes the site's memory as XML: a "site" root with baseUrl and current attributes,
 * and one "version" child per known version whose "file" children name its files. loadSiteState
 * returns an empty state only when nothing is at the path. Otherwise it reads the whole file up to
 * a size limit and parses it, throwing when either step fails. siteStateText writes the same
 * layout that loadSiteState reads.
 */
#include "publish/SiteState.h"

#include <pugixml.hpp>

#include <sstream>
#include <system_error>

#include "platform/ReadOnlyFile.h"
#include "publish/PublishError.h"

namespace Quillmoran::publish {

namespace {

// File lists of many versions of a large game stay far below this.
constexpr uint64_t kMaxStateSize = 256 << 20;

}  // namespace

SiteState loadSiteState(const std::filesystem::path& site) {
  const std::filesystem::path path = site / kSiteStateName;
  SiteState state;
  std::error_code ignored;
  // symlink_status makes a link count as present, even a dangling one, so it goes on to the read
  // and fails there instead of being taken as a new site.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) return state;
  std::string text;
  pugi::xml_document document;
  if (!platform::ReadOnlyFile::readWholeFile(path, kMaxStateSize, text)) {
    throw PublishError("cannot read " + path.string());
  }
  // Broken XML and a document without a "site" root both give a null node, so both are reported as
  // damage.
  const pugi::xml_node root = document.load_buffer(text.data(), text.size()) ? document.child("site") : pugi::xml_node();
  if (!root) throw PublishError(path.string() + " is damaged: restore it, or the site's history is lost");
  state.baseUrl = root.attribute("baseUrl").value();
  state.currentVersion = root.attribute("current").value();
  for (const pugi::xml_node version : root.children("version")) {
    // operator[] creates the entry, so a version with no files is still remembered; a repeated
    // version name appends to the same list.
    std::vector<std::string>& files = state.versionFiles[version.attribute("name").value()];
    for (const pugi::xml_node file : version.children("file")) files.emplace_back(file.attribute("name").value());
  }
  return state;
}

std::string siteStateText(const SiteState& state) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("site");
  root.append_attribute("baseUrl") = state.baseUrl.c_str();
  root.append_attribute("current") = state.currentVersion.c_str();
  // The map iterates in sorted version order, so the same state always gives the same text.
  for (const auto& [name, files] : state.versionFiles) {
    pugi::xml_node version = root.append_child("version");
    version.append_attribute("name") = name.c_str();
    for (const std::string& file : files) version.append_child("file").append_attribute("name") = file.c_str();
  }
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace Quillmoran::publish
