/*
 * Makes up a programme guide by repeating a fixed list of programmes until a window of whole UTC
 * days is full. The service's name and type select the list and its id the entry to begin with,
 * and from there each event starts where the previous one ended. Neither chance nor the clock
 * plays a part, so the same arguments give the same guide. The midnight arithmetic that sets the
 * window is also used by the EIT schedule, which keeps segments and events on the same day
 * boundaries.
 */
#include "tools/mkmux/EpgGenerator.h"

#include "tools/mkmux/SiEncoding.h"

#include <array>
#include <map>
#include <span>
#include <string_view>

namespace muxgen {

namespace {

// One catalogue entry. Plain pointers to literals allow the tables to be constexpr; GenerateEvents
// copies the text into each event.
struct Programme {
    const char* name;
    const char* text;
    const char* extended;  // empty: no extended event descriptor
    // Must be positive, as GenerateEvents moves forward by this much and would otherwise not reach
    // the end of its window.
    int minutes;
    std::uint8_t content;  // EN 300 468 content nibbles
    // Three letters, copied unchanged into the descriptors, whose fixed size counts on three
    // bytes.
    const char* language;
    // Makes GenerateEvents put a running episode number in front of the text.
    bool episodic;
};

// Content nibbles used below.
constexpr std::uint8_t kMovie = 0x10, kComedy = 0x14, kNews = 0x20, kWeather = 0x21, kMagazine = 0x22,
                       kQuiz = 0x31, kSports = 0x40, kFootball = 0x43, kChildren = 0x50, kCartoons = 0x55,
                       kMusic = 0x60, kJazz = 0x64, kArts = 0x70, kNature = 0x91, kCooking = 0xA5;

// Longer than the 249 bytes that one extended event descriptor can hold, so it exercises the
// splitting in EncodeEvent: two descriptors are needed.
constexpr const char* kLongStory =
    "A quiet harbour town wakes up to find its lighthouse dark for the first time in a century. "
    "The keeper has vanished, the logbook ends mid-sentence, and a stranger in a grey coat has taken "
    "the last room at the inn. Over one stormy weekend the townspeople piece together what happened, "
    "and discover that every one of them has something to hide. A gentle mystery about memory, "
    "neighbours and the stories we tell to keep the lights on.";

// One round lasts 510 minutes, which does not divide a day, so programmes move to other times from
// one day to the next. The accented extended texts take the prefixed path in EncodeEvent, the
// plain ones the path without a prefix.
constexpr std::array kGeneral = {
    Programme{"Morning Café", "Breakfast show with guests, music and the day's headlines.", "", 120, kMagazine, "eng", false},
    Programme{"News", "The latest national and international news.", "", 15, kNews, "eng", false},
    Programme{"Café Müller", "Comedy series about a family café in Köln.",
              "Frau Müller hires a new pâtissier, and the regulars are not amused.", 30, kComedy, "deu", true},
    Programme{"Quiz Night", "Four teams, six rounds, one trophy.", "", 45, kQuiz, "eng", true},
    Programme{"The Lighthouse", "Feature film, mystery.", kLongStory, 105, kMovie, "eng", false},
    Programme{"Crème brûlée & Co.", "Cooking with seasonal ingredients.", "Today: desserts from Brittany.", 30, kCooking, "eng", true},
    Programme{"Wild Coasts", "Documentary series on the wildlife of Europe's coasts.", "", 50, kNature, "eng", true},
    Programme{"Late News", "News, weather and a look at tomorrow's papers.", "", 20, kNews, "eng", false},
    Programme{"Night Film: Straße der Sieger", "German drama, 1998.",
              "Zwei Brüder, eine Straße und ein großes Rennen. Mit Untertiteln.", 95, kMovie, "deu", false},
};

// The lengths add up to 180 minutes, exactly one schedule segment. Six events therefore start in
// each segment and all days look alike; changing a length ends that.
constexpr std::array kNewsTheme = {
    Programme{"News Hour", "Headlines, reports and interviews.", "", 60, kNews, "eng", false},
    Programme{"Weather", "The forecast for the next days.", "", 10, kWeather, "eng", false},
    Programme{"Business Today", "Markets, companies and the economy.", "", 20, kMagazine, "eng", false},
    Programme{"Nachrichten", "Die Nachrichten des Tages aus aller Welt.", "Mit dem Wetter für Süd und Nord.", 15, kNews, "deu", false},
    Programme{"The Debate", "A studio discussion on the week's big issue.", "", 45, kMagazine, "eng", true},
    Programme{"World Report", "Correspondents report from around the globe.", "", 30, kNews, "eng", false},
};

// A round takes 300 minutes, so the start times shift from day to day.
constexpr std::array kSportTheme = {
    Programme{"Sport Live", "Live coverage and analysis.", "", 120, kSports, "eng", false},
    Programme{"Fußball heute", "Alle Spiele, alle Tore.", "Zusammenfassungen der Begegnungen des Tages, mit Stimmen zum Spiel.", 60, kFootball, "deu", false},
    Programme{"Sports Desk", "Results and highlights.", "", 30, kSports, "eng", false},
    Programme{"Classic Matches", "Great games of the past, in full.", "", 90, kFootball, "eng", true},
};

constexpr std::array kCinemaTheme = {
    Programme{"The Lighthouse", "Feature film, mystery.", kLongStory, 105, kMovie, "eng", false},
    Programme{"Der große Sprung", "Spielfilm, Abenteuer.", "Ein Bergführer und eine Fotografin am Eiger.", 110, kMovie, "deu", false},
    Programme{"Paris, été", "Romantic comedy.", "Two strangers share a flat for one summer.", 95, kComedy, "eng", false},
    Programme{"Short Cuts", "Short films from young directors.", "", 30, kArts, "eng", true},
};

// A round takes 90 minutes, so eight events start in each three-hour segment, and the days repeat.
constexpr std::array kKidsTheme = {
    Programme{"Cartoon Time", "Animated adventures.", "", 25, kCartoons, "eng", true},
    Programme{"Die kleine Füchsin", "Zeichentrickserie.", "", 15, kCartoons, "deu", true},
    Programme{"Science Club", "Experiments to try at home.", "", 30, kChildren, "eng", true},
    Programme{"Story Hour", "Stories read aloud.", "", 20, kChildren, "eng", true},
};

constexpr std::array kMusicTheme = {
    Programme{"Jazz at Night", "Classic and modern jazz.", "", 120, kJazz, "eng", false},
    Programme{"Café Concert", "Live recordings from small venues.", "Tonight: a trio from Göteborg.", 60, kMusic, "eng", true},
    Programme{"The Hour of Song", "Requests from listeners.", "", 60, kMusic, "eng", false},
    Programme{"News", "The news on the hour.", "", 5, kNews, "eng", false},
};

// Looks for case-sensitive words in the name and takes the first match, so the order of the tests
// matters: "Sport News" gets the news list, and a radio service with "Kids" in its name gets the
// children's list. The returned span refers to static tables and stays valid.
std::span<const Programme> Catalogue(const std::string& name, ServiceType type)
{
    auto has = [&](std::string_view word) { return name.find(word) != std::string::npos; };
    if (has("News"))
        return kNewsTheme;
    if (has("Sport"))
        return kSportTheme;
    if (has("Cinema") || has("Film"))
        return kCinemaTheme;
    if (has("Kids"))
        return kKidsTheme;
    if (type == ServiceType::Radio || has("Jazz") || has("Radio"))
        return kMusicTheme;
    return kGeneral;
}

}  // namespace

std::int64_t StartOfDayUtc(std::int64_t unixSeconds)
{
    // Division truncates towards zero, which is wrong for times before 1970. For -1 the quotient
    // is 0 and the remainder -1, so the day is corrected to -1 and the result is -86400.
    std::int64_t day = unixSeconds / kSecondsPerDay;
    if (unixSeconds % kSecondsPerDay < 0)
        --day;
    return day * kSecondsPerDay;
}

// Start times ascend without gaps or overlaps, so inside the window one event is running at any
// moment.
std::vector<Event> GenerateEvents(const Service& service, std::int64_t baseUtc, int daysBefore, int daysAfter)
{
    const auto catalogue = Catalogue(service.name, service.type);
    const std::int64_t begin = StartOfDayUtc(baseUtc) - std::int64_t{daysBefore} * kSecondsPerDay;
    // Counts the base day too: with 0 days before and after, the window is still one full day.
    const std::int64_t end = StartOfDayUtc(baseUtc) + std::int64_t{daysAfter + 1} * kSecondsPerDay;
    std::vector<Event> events;
    // Keyed by catalogue position, so each series counts its own episodes, from 1 at the start of
    // the window.
    std::map<std::size_t, int> episodes;
    // Each service starts at a different point of its catalogue.
    std::size_t next = service.serviceId % catalogue.size();
    // Only the start is compared with the end, so the last programme may run past the final
    // midnight. The time itself advances in the body.
    for (std::int64_t t = begin; t < end; next = (next + 1) % catalogue.size()) {
        const Programme& p = catalogue[next];
        Event e;
        // Event ids have 16 bits and so stay unique for up to 65535 events.
        e.eventId = static_cast<std::uint16_t>(events.size() + 1);
        e.startUtc = t;
        e.durationSeconds = p.minutes * 60;
        e.language = p.language;
        e.name = p.name;
        e.text = p.text;
        if (p.episodic)
            e.text = "Episode " + std::to_string(++episodes[next]) + ". " + e.text;
        e.extendedText = p.extended;
        e.content = p.content;
        events.push_back(std::move(e));
        // Has to match durationSeconds, or gaps or overlaps would appear between events.
        t += p.minutes * 60;
    }
    return events;
}

}  // namespace muxgen
