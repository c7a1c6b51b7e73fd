// SPDX-License-Identifier: MIT
// Plain libcurl beside the server client: the same pages with one multi handle, so that
// connections are reused as the client's are.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qo_bench {

/// What one plain request got: the status (0 when the transfer failed) and the body.
struct CurlAnswer {
    long status = 0;
    std::string body;
};

/// Requests with the server's key, JSON accepted.
class PlainCurl {
public:
    explicit PlainCurl(const std::string& key) {
        m_headers = curl_slist_append(m_headers, ("X-Redmine-API-Key: " + key).c_str());
        m_headers = curl_slist_append(m_headers, "Accept: application/json");
    }
    ~PlainCurl() {
        curl_slist_free_all(m_headers);
        curl_multi_cleanup(m_multi);
    }
    PlainCurl(const PlainCurl&) = delete;
    PlainCurl& operator=(const PlainCurl&) = delete;

    /// The requests sent so far.
    std::size_t requests() const { return m_requests; }

    /// Fetches the URLs with at most `limit` transfers at once; the answers in their order.
    std::vector<CurlAnswer> fetch(const std::vector<std::string>& urls, std::size_t limit) {
        std::vector<CurlAnswer> answers(urls.size());
        std::size_t next = 0;
        std::size_t running = 0;
        auto add = [&] {
            while (next < urls.size() && running < limit) {
                CURL* h = curl_easy_init();
                curl_easy_setopt(h, CURLOPT_URL, urls[next].c_str());
                curl_easy_setopt(h, CURLOPT_HTTPHEADER, m_headers);
                curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
                curl_easy_setopt(h, CURLOPT_WRITEDATA, &answers[next].body);
                curl_easy_setopt(h, CURLOPT_PRIVATE, &answers[next]);
                curl_multi_add_handle(m_multi, h);
                ++m_requests;
                ++next;
                ++running;
            }
        };
        add();
        while (running > 0) {
            int still = 0;
            curl_multi_perform(m_multi, &still);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(m_multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) continue;
                if (msg->data.result == CURLE_OK) {
                    char* answer = nullptr;
                    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &answer);
                    curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE,
                                      &reinterpret_cast<CurlAnswer*>(answer)->status);
                }
                curl_multi_remove_handle(m_multi, msg->easy_handle);
                curl_easy_cleanup(msg->easy_handle);
                --running;
            }
            add();
            if (running > 0) curl_multi_poll(m_multi, nullptr, 0, 100, nullptr);
        }
        return answers;
    }

private:
    static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    }

    CURLM* m_multi = curl_multi_init();
    curl_slist* m_headers = nullptr;
    std::size_t m_requests = 0;
};

}  // namespace qo_bench
