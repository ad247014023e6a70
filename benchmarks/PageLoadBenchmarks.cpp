/*
 * Measures one page load served by provideResource. The shell "/" is fetched once, its href and
 * src references are pulled from the HTML, and each iteration then requests the shell and every
 * reference, summing the bytes returned.
 */
#include "ResourceProvider.h"

#include <benchmark/benchmark.h>

#include <regex>
#include <string>

// The four requests of one page load: the shell, then the icon sheet, script and style sheet
// that it names. Every request inflates its entry anew.
static std::vector<juce::String> pageLoadRequests()
{
    std::vector<juce::String> requests { "/" };
    const auto shell = provideResource ("/");

    // Without a shell there is nothing to parse, so the load is the single "/" request.
    if (! shell.has_value())
        return requests;

    const std::string html (reinterpret_cast<const char*> (shell->data.data()), shell->data.size());
    // Captures the quoted value of each href or src attribute; the word boundary keeps names that
    // merely end in those letters out.
    const std::regex references (R"re(\b(?:href|src)="([^"]+)")re");

    for (auto it = std::sregex_iterator (html.begin(), html.end(), references); it != std::sregex_iterator(); ++it)
    {
        const juce::String reference ((*it)[1].str());
        // A relative "./app.js" becomes "/app.js" by dropping the dot; other references are
        // requested as written.
        requests.push_back (reference.startsWith ("./") ? reference.substring (1) : reference);
    }

    return requests;
}

static void pageLoadFromTheArchive (benchmark::State& state)
{
    const auto requests = pageLoadRequests();
    size_t bytesPerLoad = 0;

    for (auto _ : state)
    {
        // Reset in each iteration, so the counter reports one load rather than a sum over all of
        // them.
        bytesPerLoad = 0;

        for (const auto& path : requests)
        {
            auto resource = provideResource (path);
            bytesPerLoad += resource.has_value() ? resource->data.size() : 0;
            benchmark::DoNotOptimize (resource);
        }
    }

    state.counters["requests"] = (double) requests.size();
    state.counters["bytesPerLoad"] = (double) bytesPerLoad;
    state.counters["archiveBytes"] = (double) pageArchiveSize;
    state.SetBytesProcessed ((int64_t) (bytesPerLoad * (size_t) state.iterations()));
}
BENCHMARK (pageLoadFromTheArchive)->Unit (benchmark::kMicrosecond);
