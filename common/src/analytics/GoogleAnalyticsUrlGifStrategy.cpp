/*
 * Turns the parameters and a page or event into the complete URL of one GIF hit. Both public
 * builders end in BuildUrl, which first settles the domain hash, then appends the query fields in
 * order and takes the cookie field from BuildCookies. The hash lives in m_domainHash, shared by
 * these steps and kept between URLs, so it must be set before the cookies are built. Each finished
 * URL also updates the visit data, so building one is not free of side effects.
 */
#include "analytics/GoogleAnalyticsUrlGifStrategy.h"

#include "analytics/AnalyticsEndpoint.h"
#include "analytics/GoogleAnalyticsCookie.h"
#include "analytics/IAnalyticsRequestType.h"
#include "analytics/RandomNumber.h"
#include "analytics/UrlEncode.h"

#include <cstdint>
#include <string>

namespace analytics {
namespace {

const char* const kProtocolVersion = "4.7.2";
const char* const kNoDomainHash = "999";

// 64-bit FNV-1a over the domain's bytes.
uint64_t HashDomain(const std::string& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (char c : bytes)
    {
        // Goes through unsigned char so that bytes above 127 are not sign-extended into the upper
        // bits of the hash.
        hash ^= static_cast<unsigned char>(c);
        // The product wraps modulo 2^64, which the algorithm relies on.
        hash *= 1099511628211ull;
    }
    return hash;
}

wxArrayString Parts(std::initializer_list<const char*> parts)
{
    wxArrayString list;
    for (const char* part : parts)
        list.push_back(part);
    return list;
}

// Joins the fields with dots: "999", "1", "10" give "999.1.10". An empty field in the middle keeps
// its place, as in "1..2", but empty fields at the start vanish without a dot.
wxString Dotted(std::initializer_list<wxString> fields)
{
    wxString out;
    for (const wxString& field : fields)
    {
        if (!out.empty())
            out << ".";
        out << field;
    }
    return out;
}

} // namespace

GoogleAnalyticsUrlGifStrategy::GoogleAnalyticsUrlGifStrategy(IGoogleAnalyticsParameters* parameters)
    : m_parameters(parameters)
{
}

wxString GoogleAnalyticsUrlGifStrategy::BuildPageViewUrl(const IAnalyticsRequestType* page)
{
    return BuildUrl(nullptr, page);
}

wxString GoogleAnalyticsUrlGifStrategy::BuildEventUrl(const IAnalyticsRequestType* event,
                                                      const IAnalyticsRequestType* page)
{
    // An event is required here, while the page may be null.
    if (!event)
        return wxString();
    return BuildUrl(event, page);
}

// Without encode the value is written as it stands, so it must already fit into a query; safe
// matters only with encode.
void GoogleAnalyticsUrlGifStrategy::AppendParameter(const wxString& name, const wxString& value,
                                                    bool addSeparator, wxString& out, bool encode,
                                                    const char* safe)
{
    out << name << "=" << (encode ? UrlEncode(Utf8Bytes(value), safe) : value);
    if (addSeparator)
        out << "&";
}

// Writes nothing to the URL: the hash is stored as decimal text for BuildCookies.
void GoogleAnalyticsUrlGifStrategy::AppendDomainHash(const wxString& domain)
{
    const std::string narrow(domain.mb_str(wxConvUTF8));
    m_domainHash = wxString::Format("%llu", static_cast<unsigned long long>(HashDomain(narrow)));
}

wxString GoogleAnalyticsUrlGifStrategy::BuildUrl(const IAnalyticsRequestType* event,
                                                 const IAnalyticsRequestType* page)
{
    IGoogleAnalyticsParameters* params = m_parameters.get();
    if (!params)
        return wxString();

    // The page's domain wins over the event's. If neither has one, the hash of an earlier URL
    // stays in use.
    if (page && !page->GetDomain().empty())
        AppendDomainHash(page->GetDomain());
    else if (event && !event->GetDomain().empty())
        AppendDomainHash(event->GetDomain());

    // An event decides the type even when a page is given too; with neither it is "page".
    wxString type = "page";
    if (event)
        type = event->GetType();
    else if (page)
        type = page->GetType();

    wxString url = GetEndpointUrl() + "?";
    AppendParameter("utmwv", kProtocolVersion, true, url, false);
    AppendParameter("utmn", GetRandomNumber(), true, url, false);
    AppendParameter("utmt", type, true, url, false);
    // The characters listed last are the ones that give the event text its structure.
    if (event && event->GetType() == "event")
        AppendParameter("utme", event->GetParameter("utme"), true, url, true, "*_()");
    AppendParameter("utmhn", params->GetHostname(), true, url, true);
    AppendParameter("utmipn", params->GetProductName(), true, url, true);
    AppendParameter("utmcs", "UTF-8", true, url, false);
    AppendParameter("utmsr", params->GetScreenResolution(), true, url, false);
    AppendParameter("utmsc", params->GetScreenColorDepth(), true, url, false);
    AppendParameter("utmul", params->GetLanguage(), true, url, false);
    AppendParameter("utmhid", GetRandomNumber(), true, url, false);
    AppendParameter("utmfl", params->GetFlashVersion(), true, url, true);
    const wxString referral = params->GetReferral();
    if (!referral.empty())
        AppendParameter("utmr", referral, true, url, true);
    // Without a page the hit has no title and its path is "/".
    if (page)
    {
        AppendParameter("utmdt", page->GetParameter("utmdt"), true, url, true);
        AppendParameter("utmp", page->GetParameter("utmp"), true, url, true);
    }
    else
        AppendParameter("utmp", "/", true, url, false);
    AppendParameter("utmac", params->GetAccountName(), true, url, false);
    AppendParameter("utmje", params->IsJavaEnabled() ? "1" : "0", true, url, false);
    // The cookie string is encoded as a whole, after its own separators are in place.
    AppendParameter("utmcc", BuildCookies(), true, url, true, ".()");
    // The last field, hence no separator after it.
    AppendParameter("gaq", "1", false, url, false);

    // Must follow the cookies: they carry the visit times and count as they were before this
    // update.
    params->UpdateVisitInfo();
    return url;
}

wxString GoogleAnalyticsUrlGifStrategy::BuildCookies()
{
    IGoogleAnalyticsParameters* params = m_parameters.get();
    if (!params)
        return wxString();
    // Stands in until a page or event with a domain has been seen.
    if (m_domainHash.empty())
        m_domainHash = kNoDomainHash;
    const wxString& h = m_domainHash;
    const wxString count = wxString::Format("%ld", params->GetVisitCount());
    const wxString first = params->GetFirstVisit();
    const wxString current = params->GetCurrentVisit();
    // These follow a cookie as ";+", while the campaign fields below end in "|".
    const wxArrayString separated = Parts({";", "+"});
    const wxArrayString piped = Parts({"|"});

    wxString out;
    // With hash 999, id 12345678901, visits at 100, 200 and 300 and a count of 3 this gives
    // "__utma=999.12345678901.100.200.300.3;+".
    GoogleAnalyticsCookie("__utma",
                          Dotted({h, params->GetAppInstanceId(), first, params->GetLastVisit(), current, count}),
                          separated)
        .AppendTo(out);
    // Has no trailing parts because the campaign fields continue its value: "__utmz=999.100.3.1."
    // runs straight on into "utmcsr=(direct)|". The order of these calls therefore matters.
    GoogleAnalyticsCookie("__utmz", h + "." + first + "." + count + ".1.").AppendTo(out);
    GoogleAnalyticsCookie("utmcsr", "(direct)", piped).AppendTo(out);
    GoogleAnalyticsCookie("utmccn", "(direct)", piped).AppendTo(out);
    GoogleAnalyticsCookie("utmcmd", "(none)", piped).AppendTo(out);
    const wxString term = params->GetCampaignTerm();
    if (!term.empty())
        GoogleAnalyticsCookie("utmctr", term, separated).AppendTo(out);
    // Only the hash and the start of the current visit vary here; "1" and "10" are fixed.
    GoogleAnalyticsCookie("__utmb", Dotted({h, "1", "10", current}), separated).AppendTo(out);
    GoogleAnalyticsCookie("__utmc", h, separated).AppendTo(out);
    // The value holds at least the hash and the dot, so this cookie is written even when the
    // user-defined text is empty. The closing semicolon is added below.
    GoogleAnalyticsCookie("__utmv", h + "." + params->GetUserDefined()).AppendTo(out);
    out << ";";
    return out;
}

} // namespace analytics
