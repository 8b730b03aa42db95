"""A loopback TCP relay that puts a set distance between a program and the dev hub: every
piece of data is held for the set delay in each direction, in order, and a new connection
carries no data before one round trip has passed since it was accepted (the TCP handshake a
real network would cost; on loopback the client's connect returns at once). Counts the
connections it accepted, so a run can tell how many its program opened."""

import asyncio
import threading
import time


class DelayProxy:
    def __init__(self, listen_port, hub_port, delay_ms):
        self.listen_port, self.hub_port = listen_port, hub_port
        self.delay = delay_ms / 1000.0
        self.accepted = 0
        self._loop = asyncio.new_event_loop()
        self._server = None
        self._thread = threading.Thread(target=self._loop.run_forever, daemon=True)

    def start(self):
        self._thread.start()
        future = asyncio.run_coroutine_threadsafe(self._listen(), self._loop)
        future.result(10)

    def stop(self):
        async def close():
            self._server.close()
            await self._server.wait_closed()
        asyncio.run_coroutine_threadsafe(close(), self._loop).result(10)
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(10)

    async def _listen(self):
        self._server = await asyncio.start_server(self._relay, "127.0.0.1", self.listen_port,
                                                  reuse_address=True)

    async def _relay(self, client_reader, client_writer):
        self.accepted += 1
        accepted_at = time.monotonic()
        try:
            hub_reader, hub_writer = await asyncio.open_connection("127.0.0.1", self.hub_port)
        except OSError:
            client_writer.close()
            return
        # The first byte leaves the client only once its handshake is done: one round trip.
        earliest = accepted_at + 2 * self.delay
        await asyncio.gather(self._carry(client_reader, hub_writer, earliest),
                             self._carry(hub_reader, client_writer, accepted_at),
                             return_exceptions=True)

    async def _carry(self, reader, writer, earliest):
        queue = asyncio.Queue()

        async def read():
            while True:
                try:
                    piece = await reader.read(65536)
                except OSError:
                    piece = b""
                queue.put_nowait((max(time.monotonic(), earliest) + self.delay, piece))
                if not piece:
                    return

        async def write():
            while True:
                due, piece = await queue.get()
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not piece:
                    try:
                        writer.write_eof()
                    except OSError:
                        pass
                    return
                try:
                    writer.write(piece)
                    await writer.drain()
                except OSError:
                    return

        await asyncio.gather(read(), write())
        writer.close()
