# The test lobby's Rooms 2 endpoints over the room model of rooms2.py: the
# /v2/room/ requests, the room socket that pushes each member its state on
# every change, and the ready-check clock. lobby.py adds these routes.
#
# Test controls: GET /test/rooms2 lists the rooms (code, owner key, table,
# line, phase, match number, last result, names of the members).
import asyncio
import json
import time

from aiohttp import WSMsgType, web

import rooms2

OPS = ("ready", "away", "join_line", "leave_line", "started", "result", "out", "connecting")


class Rooms2:
    def __init__(self, taken, watch_for, older=lambda: set()):
        self.rooms = {}
        self.sockets = {}  # code -> {mid: set of sockets}
        self.taken = taken  # the codes the lobby has given otherwise
        self.watch_for = watch_for  # the lobby's watched matches under a room's watch code and key
        self.older = older  # the codes of its rooms of the older API
        self.ticker = None

    def now(self):
        return time.monotonic()

    def start(self):
        if self.ticker is None:
            self.ticker = asyncio.ensure_future(self.tick_loop())

    async def tick_loop(self):
        while True:
            await asyncio.sleep(0.2)
            for room in list(self.rooms.values()):
                if room.tick(self.now()):
                    await self.push(room)

    async def push(self, room):
        for mid, socks in list(self.sockets.get(room.code, {}).items()):
            reason = room.removed.get(mid)
            for ws in list(socks):
                try:
                    if room.closed:
                        await ws.send_str(json.dumps({"closed": True}))
                    elif reason:
                        await ws.send_str(json.dumps({"removed": reason}))
                    elif mid in room.members:
                        await ws.send_str(json.dumps({"state": room.state(mid, self.now())}))
                except (ConnectionError, RuntimeError):
                    socks.discard(ws)

    def room_of(self, body):
        room = self.rooms.get(str(body.get("code", "")))
        if room is None:
            return None, web.json_response({"error": "no_room"}, status=404)
        if str(body.get("mid", "")) in room.removed:
            return None, web.json_response({"why": room.removed[body["mid"]]}, status=410)
        m = room.member(str(body.get("mid", "")), str(body.get("mkey", "")))
        if m is None:
            return None, web.json_response({"error": "not_member"}, status=404)
        return room, m

    def answer(self, room, m, back):
        a = {"code": room.code, "mid": m.mid, "mkey": m.mkey, "wid": room.wid, "back": back,
             "state": room.state(m.mid, self.now())}
        if m.mid == room.owner_mid:
            a["owner_key"] = room.owner_key
        return a

    # ---- requests

    async def create(self, request):
        desc = await request.json()
        if desc.get("game") != "zk2":
            return web.json_response({"error": "game"}, status=403)
        code = rooms2.new_code(self.taken() | set(self.rooms))
        wid = rooms2.new_code(self.taken() | set(self.rooms) | {code})
        room = rooms2.Room(code, wid, desc, self.now())
        self.watch_for(room.wid, room.wkey)
        self.rooms[code] = room
        m, _ = room.enter(desc, self.now())
        room.owner_mid = m.mid
        self.start()
        return web.json_response(self.answer(room, m, False))

    async def enter(self, request):
        desc = await request.json()
        room = self.rooms.get(str(desc.get("code", "")))
        if room is None:
            if str(desc.get("code", "")) in self.older():
                return web.json_response({"error": "room_version"}, status=412)
            return web.json_response({"error": "no_room"}, status=404)
        if str(desc.get("mid", "")) in room.removed:
            return web.json_response({"why": room.removed[desc["mid"]]}, status=410)
        m, back = room.enter(desc, self.now(), str(desc.get("mid", "")), str(desc.get("mkey", "")))
        if m is None:
            return web.json_response({"error": "full"}, status=409)
        self.start()
        await self.push(room)
        return web.json_response(self.answer(room, m, back))

    async def poll(self, request):
        room, m = self.room_of(await request.json())
        if room is None:
            return m
        return web.json_response({"state": room.state(m.mid, self.now())})

    async def op(self, request):
        name = request.match_info["op"]
        body = await request.json()
        room, m = self.room_of(body)
        if room is None:
            return m
        err = room.op(m.mid, name, body, self.now())
        await self.push(room)
        if err:
            return web.json_response({"ok": False, "error": err})
        return web.json_response({"ok": True, "state": room.state(m.mid, self.now())})

    async def settings(self, request):
        body = await request.json()
        room = self.rooms.get(str(body.get("code", "")))
        if room is None:
            return web.json_response({"error": "no_room"}, status=404)
        if not room.settings(body):
            return web.json_response({"ok": False, "error": "owner"}, status=403)
        await self.push(room)
        return web.json_response({"ok": True})

    async def leave(self, request):
        body = await request.json()
        room, m = self.room_of(body)
        if room is None:
            return m
        room.leave(m.mid, self.now())
        await self.push(room)
        return web.json_response({"ok": True})

    async def close(self, request):
        body = await request.json()
        room = self.rooms.get(str(body.get("code", "")))
        if room is None or body.get("owner_key") != room.owner_key:
            return web.json_response({"error": "owner"}, status=403)
        room.closed = True
        await self.push(room)
        del self.rooms[room.code]
        return web.json_response({"ok": True})

    async def socket(self, request):
        q = request.query
        room = self.rooms.get(q.get("code", ""))
        m = room.member(q.get("mid", ""), q.get("mkey", "")) if room else None
        if m is None:
            return web.json_response({"error": "not_member"}, status=403)
        ws = web.WebSocketResponse(heartbeat=None)
        await ws.prepare(request)
        socks = self.sockets.setdefault(room.code, {}).setdefault(m.mid, set())
        socks.add(ws)
        try:
            await ws.send_str(json.dumps({"state": room.state(m.mid, self.now())}))
            async for msg in ws:
                if msg.type != WSMsgType.TEXT:
                    continue
                if msg.data == "ping":
                    await ws.send_str("pong")
                    continue
                try:
                    body = json.loads(msg.data)
                except ValueError:
                    continue
                name = str(body.get("op", ""))
                if room.closed:
                    break
                if name == "poll":
                    await ws.send_str(json.dumps({"state": room.state(m.mid, self.now())}))
                    continue
                err = room.op(m.mid, name, body, self.now()) if name in OPS else "bad"
                if err:
                    await ws.send_str(json.dumps({"error": err, "op": name}))
                await self.push(room)
        finally:
            socks.discard(ws)
        return ws

    def rows(self):
        """The listed rooms as /v1/online's rows (a room of "v" 2)."""
        out = []
        for r in self.rooms.values():
            if not r.listed:
                continue
            table = [{"name": r.members[x].name(), "country": "FR"} if x else {} for x in (r.seats["a"], r.seats["b"])]
            row = {"game": "zk2", "v": 2, "room2": {"code": r.code, "watch": r.wid}, "name": r.name,
                   "line": len(r.line), "table": table, "streak": r.streak}
            if r.phase == "PLAYING":
                row["state"] = "playing"
            out.append(row)
        return out

    async def listing(self, request):
        out = []
        for r in self.rooms.values():
            out.append({"code": r.code, "owner_key": r.owner_key, "phase": r.phase, "n": r.n, "last": r.last,
                        "holder": r.holder, "streak": r.streak, "name": r.name, "listed": r.listed,
                        "ready_ms": r.ready_ms, "rules": r.rules,
                        "seats": {s: (r.members[x].name() if x else None) for s, x in r.seats.items()},
                        "line": [r.members[x].name() for x in r.line],
                        "members": sorted(x.name() for x in r.members.values())})
        return web.json_response({"rooms": out})


def add_routes(router, taken, watch_for, older=lambda: set()):
    r2 = Rooms2(taken, watch_for, older)
    router.add_post("/v2/room/create", r2.create)
    router.add_post("/v2/room/enter", r2.enter)
    router.add_post("/v2/room/poll", r2.poll)
    router.add_post("/v2/room/settings", r2.settings)
    router.add_post("/v2/room/leave", r2.leave)
    router.add_post("/v2/room/close", r2.close)
    router.add_post("/v2/room/{op}", r2.op)
    router.add_get("/v2/room/ws", r2.socket)
    router.add_get("/test/rooms2", r2.listing)
    return r2
