#include "vcl/media_controls.h"

#include "vcl/dispatch.h"
#include "vcl/media_controls_impl.h"

struct TMediaControls::Impl : MediaService {};

TMediaControls::TMediaControls(TComponent* AOwner)
    : TComponent(AOwner),
      m(std::make_unique<Impl>()),
      Name(m->name),
      Identity(m->identity),
      DesktopEntry(m->desktopEntry),
      MimeTypes(m->mimeTypes),
      Form(m->form),
      Active(this, m->active, &TMediaControls::setActive),
      BusName(m->busName),
      PlaybackStatus(this, m->status, &TMediaControls::setPlaybackStatus),
      CanPlay(this, m->canPlay, &TMediaControls::setCanPlay),
      CanPause(this, m->canPause, &TMediaControls::setCanPause),
      CanSeek(this, m->canSeek, &TMediaControls::setCanSeek),
      TrackFileName(this, m->trackFile, &TMediaControls::setTrackFileName),
      TrackLength(this, m->trackLength, &TMediaControls::setTrackLength),
      TrackTitle(this, m->trackTitle, &TMediaControls::setTrackTitle),
      TrackArtist(this, m->trackArtist, &TMediaControls::setTrackArtist),
      TrackAlbum(this, m->trackAlbum, &TMediaControls::setTrackAlbum),
      Volume(this, m->volume, &TMediaControls::setVolume),
      SeekPosition(m->seekPosition),
      OpenFileName(m->openFileName),
      RequestedVolume(m->requestedVolume)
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

void TMediaControls::setActive(bool v)
{
    m->active = v;
    if (v) {
        m->start();
        m->update();
    } else {
        m->stop();
    }
}

void TMediaControls::setPlaybackStatus(TPlaybackStatus v)
{
    m->status = v;
    m->markChanged("PlaybackStatus");
}

void TMediaControls::setCanPlay(bool v)
{
    m->canPlay = v;
    m->markChanged("CanPlay");
}

void TMediaControls::setCanPause(bool v)
{
    m->canPause = v;
    m->markChanged("CanPause");
}

void TMediaControls::setCanSeek(bool v)
{
    m->canSeek = v;
    m->markChanged("CanSeek");
}

void TMediaControls::setTrackFileName(const std::string& v)
{
    m->trackFile = v;
    m->newTrack();
}

void TMediaControls::setTrackLength(int v)
{
    m->trackLength = v;
    m->newTrack();
}

void TMediaControls::setTrackTitle(const std::string& v)
{
    m->trackTitle = v;
    m->markChanged("Metadata");
}

void TMediaControls::setTrackArtist(const std::string& v)
{
    m->trackArtist = v;
    m->markChanged("Metadata");
}

void TMediaControls::setTrackAlbum(const std::string& v)
{
    m->trackAlbum = v;
    m->markChanged("Metadata");
}

void TMediaControls::setVolume(double v)
{
    m->volume = v;
    m->markChanged("Volume");
}
