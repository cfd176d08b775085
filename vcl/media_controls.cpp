#include "vcl/media_controls.h"

#include "vcl/dispatch.h"
#include "vcl/media_controls_impl.h"

struct TMediaControls::Impl : MediaService {};

// ---- the component -------------------------------------------------------------------

namespace {

// A state property: a change is noted for the desktop, an assignment of the same
// value is not a change. The field is reached through the component's Impl
// pointer when the property is used, since the properties are made before it.
template <class Ptr, class T, class Changed>
Property<T> announced(Ptr& m, T MediaService::*field, Changed onChange)
{
    return Property<T>([&m, field] { return static_cast<MediaService&>(*m).*field; },
                       [&m, field, onChange](const T& v) {
                           MediaService& service = *m;
                           if (service.*field == v)
                               return;
                           service.*field = v;
                           onChange(service);
                       });
}

} // namespace

TMediaControls::TMediaControls(TComponent* AOwner)
    : TComponent(AOwner),
      Name([this] { return m->name; }, [this](const std::string& v) { m->name = v; }),
      Identity([this] { return m->identity; }, [this](const std::string& v) { m->identity = v; }),
      DesktopEntry([this] { return m->desktopEntry; }, [this](const std::string& v) { m->desktopEntry = v; }),
      MimeTypes([this] { return m->mimeTypes; }, [this](const std::vector<std::string>& v) { m->mimeTypes = v; }),
      Form([this] { return m->form; }, [this](TForm* const& v) { m->form = v; }),
      Active([this] { return m->active; },
             [this](const bool& v) {
                 if (v == m->active)
                     return;
                 m->active = v;
                 if (v) {
                     m->start();
                     m->update();
                 } else {
                     m->stop();
                 }
             }),
      BusName([this] { return m->busName; }),
      PlaybackStatus(announced(m, &Impl::status, [](MediaService& i) { i.markChanged("PlaybackStatus"); })),
      CanPlay(announced(m, &Impl::canPlay, [](MediaService& i) { i.markChanged("CanPlay"); })),
      CanPause(announced(m, &Impl::canPause, [](MediaService& i) { i.markChanged("CanPause"); })),
      CanSeek(announced(m, &Impl::canSeek, [](MediaService& i) { i.markChanged("CanSeek"); })),
      TrackFileName(announced(m, &Impl::trackFile, [](MediaService& i) { i.newTrack(); })),
      TrackLength(announced(m, &Impl::trackLength, [](MediaService& i) { i.newTrack(); })),
      TrackTitle(announced(m, &Impl::trackTitle, [](MediaService& i) { i.markChanged("Metadata"); })),
      TrackArtist(announced(m, &Impl::trackArtist, [](MediaService& i) { i.markChanged("Metadata"); })),
      TrackAlbum(announced(m, &Impl::trackAlbum, [](MediaService& i) { i.markChanged("Metadata"); })),
      Volume(announced(m, &Impl::volume, [](MediaService& i) { i.markChanged("Volume"); })),
      SeekPosition([this] { return m->seekPosition; }),
      OpenFileName([this] { return m->openFileName; }),
      RequestedVolume([this] { return m->requestedVolume; }),
      m(std::make_unique<Impl>())
{
    m->owner = this;
    vcl::addHandlerWatcher(this, [this] {
        if (m->active)
            m->update();
    });
}

TMediaControls::~TMediaControls()
{
    vcl::removeHandlerWatcher(this);
    m->stop();
}
