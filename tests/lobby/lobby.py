# A lobby for the online tests (python3-aiohttp, HTTP and WebSocket in one
# server): it keeps its rooms, its quick-match queue and the watched matches
# in memory, speaks the program's /v1/ endpoints, binds 127.0.0.1 on a free
# port and prints "port N" once it listens. It is no part of the program.
#
#   lobby.py [--turn HOST:PORT --turn-user U --turn-pass P] [--country CC]
#            [--port N (0: a free one)]
#
# Test controls (not part of the lobby's API):
#   GET  /test/state   the rooms (with the addresses their host and guest
#                      gave), the queue, the watched matches and the
#                      requests heard ("METHOD path" without the query)
#   POST /test/config  JSON members that change how it answers:
#                      "room_ws", "feed_ws", "watch_ws" (false: refuse that
#                      WebSocket's upgrade with 403), "hold_ms" (how long a
#                      long poll is held, default 20000), "every" (the pace
#                      asked of the feed, ms), "rooms2_watch" (false: the
#                      Rooms 2 rooms made from then on can't be watched)
#   GET  /test/rooms2  the Rooms 2 rooms (rooms2_serve.py)
import argparse
import asyncio
import json
import os
import secrets
import struct
import sys
import time

from aiohttp import WSMsgType, web

import rooms2_serve

CODE_LETTERS = "ABCDEFGHJKMNPQRSTUVWXYZ23456789"
MAGIC = b"ZKW1"
KIND_START, KIND_FRAMES, KIND_REPLY, KIND_SNAP = 1, 2, 4, 5
MAX_REPLY_FRAMES = 2048


def new_code(taken):
    while True:
        c = "".join(secrets.choice(CODE_LETTERS) for _ in range(6))
        if c not in taken:
            return c


def base_version(v):
    return v.split("+", 1)[0]


def agreed_terms(a, b):
    """The terms two players' descriptions agree on, or None."""
    va, vb = a.get("version", ""), b.get("version", "")
    if base_version(va) != base_version(vb):
        return None
    if va.endswith("+random") and vb.endswith("+random") and a.get("pool") and a.get("pool") == b.get("pool"):
        return a["pool"]
    return base_version(va)


# ---- the spectating records


def head(kind, match_id):
    return MAGIC + bytes([kind, 1]) + struct.pack("<Q", match_id)


def read_head(data, kind):
    if len(data) < 14 or data[:4] != MAGIC or data[4] != kind or data[5] != 1:
        return None
    return struct.unpack_from("<Q", data, 6)[0]


def decode_push(data):
    match_id = read_head(data, KIND_FRAMES)
    if match_id is None or len(data) < 22:
        return None
    first, n = struct.unpack_from("<II", data, 14)
    at = 22
    if len(data) < at + 4 * n + 2:
        return None
    words = list(struct.unpack_from("<%dH" % (2 * n), data, at))
    at += 4 * n
    (h,) = struct.unpack_from("<H", data, at)
    at += 2
    if len(data) < at + 12 * h + 5:
        return None
    hashes = []
    for i in range(h):
        f, v = struct.unpack_from("<IQ", data, at + 12 * i)
        hashes.append((f, v))
    at += 12 * h
    tail = data[at:at + 5]
    return match_id, first, words, hashes, tail


def encode_reply(match, first, watchers):
    n = max(0, min(len(match.frames) - first, MAX_REPLY_FRAMES)) if first <= len(match.frames) else 0
    words = []
    for w in match.frames[first:first + n]:
        words.extend(w)
    hashes = [(f, v) for f, v in sorted(match.hashes.items()) if first <= f <= first + n][:1000]
    status = 2 if match.ended else 0
    out = head(KIND_REPLY, match.match_id)
    out += struct.pack("<BII", status, len(match.frames), watchers) + bytes(match.tail)
    out += struct.pack("<III", 0xFFFFFFFF, first, n)
    out += struct.pack("<%dH" % len(words), *words)
    out += struct.pack("<H", len(hashes))
    for f, v in hashes:
        out += struct.pack("<IQ", f, v)
    return out



async def serve_socket(request, sender=None, on_message=None):
    """A WebSocket whose keep-alive text "ping" is answered "pong"; `sender`
    (a coroutine of the socket) runs beside the reading until either ends."""
    ws = web.WebSocketResponse(heartbeat=None, max_msg_size=8 << 20)
    await ws.prepare(request)

    async def reader():
        async for msg in ws:
            if msg.type == WSMsgType.TEXT and msg.data == "ping":
                await ws.send_str("pong")
            elif on_message is not None:
                await on_message(ws, msg)

    tasks = [asyncio.ensure_future(reader())]
    if sender is not None:
        tasks.append(asyncio.ensure_future(sender(ws)))
    try:
        await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
    finally:
        for t in tasks:
            t.cancel()
        await ws.close()
    return ws

class Match:
    def __init__(self, match_id, start):
        self.match_id = match_id
        self.start = start
        self.frames = []  # (player 1's word, player 2's word)
        self.hashes = {}
        self.tail = bytes(5)
        self.ended = False
        self.parts = {}  # (frame, count) -> {index: bytes}
        self.snaps = {}  # frame -> the whole record
        self.changed = asyncio.Event()


class Watch:
    def __init__(self, wid, wkey, random=False):
        self.wid, self.wkey, self.random = wid, wkey, random
        self.matches = {}
        self.current = None
        self.watchers = set()
        self.snap_wanted = False

    def match(self):
        return self.matches.get(self.current)


class Room:
    def __init__(self, code, key, host, quick=False):
        self.code, self.key = code, key
        self.token = secrets.token_hex(8)
        self.host = host
        self.quick = quick
        self.listed = bool(host.get("listed"))
        self.persist = bool(host.get("persist")) and not quick
        self.name = host.get("room", "")
        self.guest = None  # the description of the guest given the room
        self.guest_told = False  # the host has learnt the guest's addresses
        self.line = []  # the names queued for the room
        self.changed = asyncio.Event()
        self.wid = ""
        self.wkey = secrets.token_hex(16)
        self.playing = False


class Lobby:
    def __init__(self, args):
        self.args = args
        self.rooms = {}
        self.closed = {}  # code -> key, for asking a room back
        self.queue = {}  # ticket -> {"desc", "pairing", "event"}
        self.watches = {}
        self.requests = []
        self.config = {"room_ws": True, "feed_ws": True, "watch_ws": True, "hold_ms": 20000, "every": 200,
                       "rooms2_watch": True}

    # ---- helpers

    def hold_s(self):
        return self.config["hold_ms"] / 1000.0

    def taken(self):
        return set(self.rooms) | set(self.closed) | set(self.watches)

    def watch_for(self, wid, wkey, random=False):
        w = self.watches.get(wid)
        if w is None:
            w = self.watches[wid] = Watch(wid, wkey, random)
        return w

    def rooms2_watch(self, wid, wkey):
        """A Rooms 2 room's matches are watched under its watch code."""
        if self.config["rooms2_watch"]:
            self.watch_for(wid, wkey)

    def public(self, desc):
        return {"name": desc.get("name", ""), "country": self.args.country, "cands": desc.get("cands", []),
                "relay": desc.get("relay", "")}

    def wrong_game(self, desc):
        if desc.get("game") != "zk2":
            return web.json_response({"error": "game"}, status=403)
        return None

    # ---- matchmaking

    async def turn(self, request):
        servers = []
        if self.args.turn:
            host, port = self.args.turn.rsplit(":", 1)
            servers.append({"host": host, "port": int(port), "username": self.args.turn_user,
                            "credential": self.args.turn_pass})
        return web.json_response({"country": self.args.country, "servers": servers})

    def open_room(self, desc, quick=False):
        want, key = desc.get("want", ""), desc.get("key", "")
        kept = self.rooms.get(want)
        if kept is not None and kept.key == key and not quick:
            # The host of a room kept for its line opens it again.
            kept.host = desc
            kept.guest = None
            kept.guest_told = False
            kept.playing = False
            kept.changed.set()
            return kept
        code = None
        if want and want in self.closed and self.closed[want] == key:
            code = want
            del self.closed[want]
        elif want and want not in self.taken():
            code = want
        if code is None:
            code = new_code(self.taken())
        room = Room(code, secrets.token_hex(16), desc, quick)
        room.wid = new_code(self.taken() | {code})
        self.rooms[code] = room
        self.watch_for(room.wid, room.wkey, quick)
        return room

    def host_answer(self, room):
        a = {"code": room.code, "key": room.key, "token": room.token, "persist": room.persist, "wid": room.wid,
             "wkey": room.wkey}
        if room.listed:
            a["listed_as"] = {"room": room.name, "name": room.host.get("name", "")}
        return a

    async def host(self, request):
        desc = await request.json()
        refused = self.wrong_game(desc)
        if refused:
            return refused
        return web.json_response(self.host_answer(self.open_room(desc)))

    async def reopen(self, request):
        body = await request.json()
        room = self.rooms.get(body.get("code"))
        if room is None or room.key != body.get("key"):
            return web.json_response({"error": "no_room"}, status=404)
        room.guest = None
        room.guest_told = False
        room.playing = False
        return web.json_response(self.host_answer(room))

    def guest_news(self, room):
        g = dict(self.public(room.guest))
        g["as"] = agreed_terms(room.host, room.guest)
        return {"guest": g}

    async def wait(self, request):
        body = await request.json()
        room = self.rooms.get(body.get("code"))
        if room is None or room.key != body.get("key"):
            return web.json_response({"error": "no_room"}, status=404)
        if room.guest is None or room.guest_told:
            room.changed.clear()
            try:
                await asyncio.wait_for(room.changed.wait(), self.hold_s())
            except asyncio.TimeoutError:
                return web.json_response({})
        if room.code not in self.rooms:
            return web.json_response({"error": "no_room"}, status=404)
        if room.guest is None or room.guest_told:
            return web.json_response({})
        room.guest_told = True
        room.playing = True
        return web.json_response(self.guest_news(room))

    async def room_ws(self, request):
        room = self.rooms.get(request.query.get("code", ""))
        if not self.config["room_ws"] or room is None or room.key != request.query.get("key"):
            return web.Response(status=403, text="no socket")

        async def sender(ws):
            while not ws.closed:
                if room.code not in self.rooms:
                    await ws.send_str(json.dumps({"error": "no_room"}))
                    return
                if room.guest is not None and not room.guest_told:
                    await ws.send_str(json.dumps(self.guest_news(room)))
                    room.guest_told = True
                    room.playing = True
                room.changed.clear()
                try:
                    await asyncio.wait_for(room.changed.wait(), 1.0)
                except asyncio.TimeoutError:
                    pass

        return await serve_socket(request, sender)

    async def close(self, request):
        body = await request.json()
        room = self.rooms.get(body.get("code"))
        if room is not None and room.key == body.get("key"):
            del self.rooms[room.code]
            self.closed[room.code] = room.key
            room.changed.set()
        return web.json_response({})

    async def hold(self, request):
        body = await request.json()
        room = self.rooms.get(body.get("code"))
        if room is None or room.key != body.get("key"):
            return web.json_response({"error": "no_room"}, status=404)
        return web.json_response({"queue": len(room.line)})

    async def join(self, request):
        desc = await request.json()
        refused = self.wrong_game(desc)
        if refused:
            return refused
        room = self.rooms.get(desc.get("code", ""))
        if room is None:
            return web.json_response({"error": "no_room"}, status=404)
        terms = agreed_terms(room.host, desc)
        if terms is None:
            return web.json_response({"error": "version", "host_version": room.host.get("version", "")}, status=403)
        name = desc.get("name", "")
        if room.guest is not None or (room.line and room.line[0] != name):
            if not room.persist:
                return web.json_response({"error": "full"}, status=403)
            if name not in room.line:
                room.line.append(name)
            return web.json_response({"queued": room.line.index(name) + 1, "of": len(room.line)}, status=409)
        if room.line and room.line[0] == name:
            room.line.pop(0)
        room.guest = desc
        room.guest_told = False
        room.changed.set()
        a = self.public(room.host)
        a.update({"token": room.token, "wid": room.wid, "as": terms})
        return web.json_response(a)

    async def random(self, request):
        desc = await request.json()
        refused = self.wrong_game(desc)
        if refused:
            return refused
        ticket = desc.get("ticket", "")
        if ticket and ticket not in self.queue:
            return web.json_response({"error": "no_ticket"}, status=404)
        if not ticket:
            avoid = set(desc.get("avoid", []))
            for t, other in list(self.queue.items()):
                if other["pairing"] is not None or agreed_terms(other["desc"], desc) is None:
                    continue
                if other.get("code") in avoid:
                    continue
                return web.json_response(self.pair(t, other, desc))
            ticket = secrets.token_hex(8)
            self.queue[ticket] = {"desc": desc, "pairing": None, "event": asyncio.Event()}
        entry = self.queue[ticket]
        entry["desc"] = desc
        if entry["pairing"] is None:
            entry["event"].clear()
            try:
                await asyncio.wait_for(entry["event"].wait(), self.hold_s())
            except asyncio.TimeoutError:
                pass
        if entry["pairing"] is not None:
            self.queue.pop(ticket, None)
            return web.json_response(entry["pairing"])
        waiting = sum(1 for e in self.queue.values() if e["pairing"] is None)
        return web.json_response({"ticket": ticket, "players": waiting})

    def pair(self, ticket, other, desc):
        """The waiting player hosts, the newcomer joins; both get the same token and terms."""
        host_desc = other["desc"]
        room = self.open_room(dict(host_desc), quick=True)
        terms = agreed_terms(host_desc, desc)
        room.guest = desc
        room.guest_told = False
        other["pairing"] = {"role": "host", "code": room.code, "key": room.key, "token": room.token,
                            "name": desc.get("name", ""), "country": self.args.country, "wid": room.wid,
                            "wkey": room.wkey, "as": terms}
        other["event"].set()
        guest = self.public(host_desc)
        guest.update({"role": "guest", "code": room.code, "token": room.token, "wid": room.wid, "as": terms})
        return guest

    async def random_leave(self, request):
        desc = await request.json()
        self.queue.pop(desc.get("ticket", ""), None)
        return web.json_response({})

    async def random_count(self, request):
        return web.json_response({"players": sum(1 for e in self.queue.values() if e["pairing"] is None)})

    async def online(self, request):
        rows = []
        for room in self.rooms.values():
            if room.quick:
                if not room.playing:
                    continue
                rows.append({"game": "zk2", "random": True, "state": "playing", "watch": room.wid,
                             "p1": {"name": room.host.get("name", ""), "country": self.args.country},
                             "p2": {"name": (room.guest or {}).get("name", ""), "country": self.args.country}})
                continue
            if not room.listed:
                continue
            row = {"game": "zk2", "code": room.code, "name": room.name, "queue": len(room.line),
                   "p1": {"name": room.host.get("name", ""), "country": self.args.country}}
            if room.playing and room.guest:
                row.update({"state": "playing", "watch": room.wid,
                            "p2": {"name": room.guest.get("name", ""), "country": self.args.country}})
            rows.append(row)
        if getattr(self, "rooms2", None) is not None:
            rows.extend(self.rooms2.rows())
        return web.json_response({"features": {"watch": True}, "rooms": rows, "you": self.args.country})

    async def peek(self, request):
        code = (await request.json()).get("code", "")
        w = self.watches.get(code)
        if w is not None and w.match() is not None and not w.match().ended:
            return web.json_response({"state": "playing", "watch": True})
        if code in self.rooms:
            return web.json_response({"state": "open"})
        return web.json_response({"error": "no_room"}, status=404)

    # ---- the players' side of watching

    def feed_answer(self, w, data, is_start):
        if is_start:
            match_id = read_head(data, KIND_START)
            if match_id is None:
                return {"ok": False}
            w.matches[match_id] = Match(match_id, data)
            w.current = match_id
            answer = {"ok": True, "has": 0}
        else:
            push = decode_push(data)
            if push is None:
                return {}
            match_id, first, words, hashes, tail = push
            m = w.matches.get(match_id)
            if m is None:
                return {"has": -1}
            if first <= len(m.frames):
                m.frames[first:] = [tuple(words[i:i + 2]) for i in range(0, len(words), 2)] + m.frames[
                    first + len(words) // 2:]
            for f, v in hashes:
                m.hashes[f] = v
            m.tail = tail
            if tail[4] & 1:
                m.ended = True
            m.changed.set()
            answer = {"has": len(m.frames)}
        answer.update({"watchers": len(w.watchers), "every": self.config["every"]})
        if w.snap_wanted:
            answer["snap"] = True
            w.snap_wanted = False
        return answer

    def feed_watch(self, request):
        w = self.watches.get(request.query.get("w", ""))
        if w is None or w.wkey != request.query.get("k"):
            return None
        return w

    async def watch_start_up(self, request):
        w = self.feed_watch(request)
        if w is None:
            return web.json_response({"error": "bad"}, status=404)
        return web.json_response(self.feed_answer(w, await request.read(), True))

    async def watch_push(self, request):
        w = self.feed_watch(request)
        if w is None:
            return web.json_response({"error": "bad"}, status=404)
        return web.json_response(self.feed_answer(w, await request.read(), False))

    async def watch_feed_ws(self, request):
        w = self.feed_watch(request)
        if not self.config["feed_ws"] or w is None:
            return web.Response(status=403, text="no socket")

        async def upload(ws, msg):
            if msg.type == WSMsgType.BINARY:
                data = msg.data
                is_start = len(data) > 4 and data[4] == KIND_START
                await ws.send_str(json.dumps(self.feed_answer(w, data, is_start)))

        return await serve_socket(request, on_message=upload)

    async def watch_snap_up(self, request):
        w = self.feed_watch(request)
        q = request.query
        if w is None:
            return web.json_response({"error": "bad"}, status=404)
        m = w.matches.get(int(q.get("m", "0"), 16))
        if m is None:
            return web.json_response({"error": "no_match"}, status=404)
        frame, index, count = int(q["f"]), int(q["i"]), int(q["n"])
        parts = m.parts.setdefault((frame, count), {})
        parts[index] = await request.read()
        if len(parts) == count:
            m.snaps[frame] = b"".join(parts[i] for i in range(count))
        return web.json_response({})

    # ---- the watchers' side

    def watched(self, request):
        w = self.watches.get(request.query.get("w", ""))
        if w is None:
            return None, None
        m = w.matches.get(int(request.query.get("m", "0") or "0", 16))
        return w, m

    async def watch_seen(self, request):
        w = self.watches.get(request.query.get("w", ""))
        if w is None or w.current is None:
            return web.json_response({"error": "none"}, status=404)
        w.watchers.add(request.query.get("s", ""))
        return web.json_response({"live": True, "poll_ms": 1000, "watchers": len(w.watchers), "random": w.random,
                                  "match": "%016x" % w.current})

    async def watch_start_down(self, request):
        w, m = self.watched(request)
        if m is None:
            return web.json_response({"error": "no_match"}, status=404)
        return web.Response(body=m.start, content_type="application/octet-stream")

    async def watch_frames(self, request):
        w, m = self.watched(request)
        if m is None:
            return web.json_response({"error": "no_match"}, status=404)
        first = int(request.query.get("from", "0"))
        return web.Response(body=encode_reply(m, first, len(w.watchers)), content_type="application/octet-stream")

    async def watch_count(self, request):
        w = self.watches.get(request.query.get("w", ""))
        return web.json_response({"watchers": len(w.watchers) if w else 0})

    async def watch_snap_down(self, request):
        w, m = self.watched(request)
        if m is None:
            return web.json_response({"error": "no_match"}, status=404)
        if "f" in request.query:
            snap = m.snaps.get(int(request.query["f"]))
            if snap is None:
                return web.json_response({"error": "no_snap"}, status=404)
            return web.Response(body=snap, content_type="application/octet-stream")
        if m.snaps:
            return web.json_response({"frame": max(m.snaps), "pending": False})
        w.snap_wanted = True
        return web.json_response({"frame": len(m.frames), "pending": True})

    async def frames_to(self, send, m, first, watchers):
        """Sends the frames from `first` as they come, until the match ends."""
        sent = first
        while True:
            if len(m.frames) > sent or (m.ended and sent >= len(m.frames)):
                await send(encode_reply(m, sent, watchers()))
                sent = min(len(m.frames), sent + MAX_REPLY_FRAMES)
                if m.ended and sent >= len(m.frames):
                    return
                continue
            m.changed.clear()
            try:
                await asyncio.wait_for(m.changed.wait(), 1.0)
            except asyncio.TimeoutError:
                await send(None)

    async def watch_ws(self, request):
        w, m = self.watched(request)
        if not self.config["watch_ws"] or m is None:
            return web.Response(status=429 if m is not None else 404, text="no socket")
        w.watchers.add(request.query.get("s", ""))

        async def sender(ws):
            async def send(record):
                if record is None:
                    await ws.send_str(json.dumps({"watchers": len(w.watchers), "random": w.random,
                                                  "match": "%016x" % w.current}))
                else:
                    await ws.send_bytes(record)

            await self.frames_to(send, m, int(request.query.get("from", "0")), lambda: len(w.watchers))

        return await serve_socket(request, sender)

    async def watch_live(self, request):
        w, m = self.watched(request)
        if m is None:
            return web.json_response({"error": "no_match"}, status=404)
        response = web.StreamResponse()
        response.content_type = "application/octet-stream"
        await response.prepare(request)

        async def send(record):
            record = record or b""
            await response.write(struct.pack("<I", len(record)) + record)

        try:
            await self.frames_to(send, m, int(request.query.get("from", "0")), lambda: len(w.watchers))
        except (ConnectionResetError, RuntimeError):
            pass
        return response

    # ---- the tests' own

    async def state(self, request):
        rooms = [{"code": r.code, "wid": r.wid, "listed": r.listed, "quick": r.quick, "playing": r.playing,
                  "guest": (r.guest or {}).get("name"), "line": r.line, "host_cands": r.host.get("cands", []),
                  "guest_cands": (r.guest or {}).get("cands", [])} for r in self.rooms.values()]
        watches = [{"wid": w.wid, "matches": [{"id": "%016x" % m.match_id, "frames": len(m.frames),
                                                "ended": m.ended, "snaps": sorted(m.snaps)}
                                               for m in w.matches.values()],
                    "watchers": len(w.watchers)} for w in self.watches.values()]
        return web.json_response({"rooms": rooms, "queue": len(self.queue), "watches": watches,
                                  "requests": self.requests})

    async def set_config(self, request):
        self.config.update(await request.json())
        return web.json_response(self.config)


@web.middleware
async def heard(request, handler):
    request.app["lobby"].requests.append(request.method + " " + request.path)
    return await handler(request)


def make_app(lobby):
    app = web.Application(middlewares=[heard], client_max_size=32 << 20)
    app["lobby"] = lobby
    r = app.router
    for path, fn in (("/v1/turn", lobby.turn), ("/v1/host", lobby.host), ("/v1/reopen", lobby.reopen),
                     ("/v1/wait", lobby.wait), ("/v1/close", lobby.close), ("/v1/hold", lobby.hold),
                     ("/v1/join", lobby.join), ("/v1/random", lobby.random), ("/v1/random/wait", lobby.random),
                     ("/v1/random/leave", lobby.random_leave), ("/v1/random/count", lobby.random_count),
                     ("/v1/peek", lobby.peek), ("/v1/watch/start", lobby.watch_start_up),
                     ("/v1/watch/push", lobby.watch_push), ("/v1/watch/snap", lobby.watch_snap_up),
                     ("/v1/watch/seen", lobby.watch_seen), ("/test/config", lobby.set_config)):
        r.add_post(path, fn)
    for path, fn in (("/v1/online", lobby.online), ("/v1/room/ws", lobby.room_ws),
                     ("/v1/watch/feed", lobby.watch_feed_ws), ("/v1/watch/start", lobby.watch_start_down),
                     ("/v1/watch/frames", lobby.watch_frames), ("/v1/watch/count", lobby.watch_count),
                     ("/v1/watch/snap", lobby.watch_snap_down), ("/v1/watch/ws", lobby.watch_ws),
                     ("/v1/watch/live", lobby.watch_live), ("/test/state", lobby.state)):
        r.add_get(path, fn)
    lobby.rooms2 = rooms2_serve.add_routes(r, lobby.taken, lobby.rooms2_watch, lambda: set(lobby.rooms))
    return app


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--turn", default="")
    p.add_argument("--turn-user", default="")
    p.add_argument("--turn-pass", default="")
    p.add_argument("--country", default="FR")
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()
    runner = web.AppRunner(make_app(Lobby(args)), access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", args.port)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print("port %d" % port, flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
