// A url() in a custom property's value (--bg: url(x)) is resolved where
// the property is read through var(--bg), against the base there, and the
// urls and the places that read them turn up in any order. This pairs each
// url with each place once, whichever comes first.
#pragma once

#include <map>
#include <set>
#include <string>

namespace webcrate::css {

// `Url`: a url() as written, ordered. `Place`: where a var() reads the
// property, known by a key (its base's address).
template <typename Url, typename Place>
class CustomPropertyUrls {
 public:
  // A url() in the value of custom property `name`: `resolve(url, place)`
  // for each place that reads `name` so far. Nothing for a url known before.
  template <typename Resolve>
  void AddUrl(const std::string& name, const Url& url, Resolve&& resolve) {
    if (!urls_[name].insert(url).second) return;
    auto places = places_.find(name);
    if (places == places_.end()) return;
    for (const auto& [key, place] : places->second) resolve(url, place);
  }

  // A var(`name`) read at `place`: `resolve(url, place)` for each url of
  // `name` known so far. Nothing for a key met before.
  template <typename Resolve>
  void AddUse(const std::string& name, const std::string& key, const Place& place, Resolve&& resolve) {
    auto [at, added] = places_[name].emplace(key, place);
    if (!added) return;
    auto urls = urls_.find(name);
    if (urls == urls_.end()) return;
    for (const Url& url : urls->second) resolve(url, at->second);
  }

 private:
  std::map<std::string, std::set<Url>> urls_;
  std::map<std::string, std::map<std::string, Place>> places_;  // name -> key -> place
};

}  // namespace webcrate::css
