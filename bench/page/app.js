// Builds a conversation view the way a single-page messenger does, then reports the page's
// timing to the benchmark server once the load event has finished.
(function () {
  const names = ['김하늘', '이서준', '박지민', '최유나', '정민호', '강다은', '조현우', '윤소희'];
  const phrases = [
    '오늘 회의는 세 시에 시작해요.', '자료 공유해 드릴게요!', '확인했습니다 👍',
    '점심 뭐 먹을까요?', '배포는 내일 오전으로 미룰게요.', '사진 올려 주셔서 고마워요.',
    '이번 주 일정 다시 정리해서 보내 드릴게요.', '네, 좋아요. 그렇게 하죠.',
  ];
  const colours = ['#6b4eff', '#ff7a59', '#2bb673', '#f5a623', '#3b8bff', '#d94fa8'];

  const rooms = document.getElementById('rooms');
  for (let i = 0; i < 24; i++) {
    const a = document.createElement('a');
    a.href = '#room-' + i;
    a.textContent = (i % 3 === 0 ? '# 공지 ' : '# 대화방 ') + (i + 1);
    rooms.appendChild(a);
  }

  const list = document.getElementById('messages');
  const fragment = document.createDocumentFragment();
  for (let i = 0; i < 300; i++) {
    const name = names[(i * 7) % names.length];
    const row = document.createElement('div');
    row.className = 'message';
    const avatar = document.createElement('div');
    avatar.className = 'avatar';
    avatar.style.background = colours[i % colours.length];
    avatar.textContent = name[0];
    const bubble = document.createElement('div');
    bubble.className = 'bubble';
    const who = document.createElement('b');
    who.textContent = name;
    const when = document.createElement('time');
    when.textContent = String(9 + (i % 9)).padStart(2, '0') + ':' + String((i * 13) % 60).padStart(2, '0');
    bubble.append(when, who, phrases[(i * 5) % phrases.length] + (i % 4 === 0 ? ' ' + phrases[i % phrases.length] : ''));
    row.append(avatar, bubble);
    fragment.appendChild(row);
  }
  list.appendChild(fragment);
  list.scrollTop = list.scrollHeight;
  document.getElementById('status').textContent = '온라인';

  window.addEventListener('load', function () {
    // After the load handlers have run, so loadEventEnd is set.
    setTimeout(function () {
      const t = performance.getEntriesByType('navigation')[0] || {};
      const report = {
        agent: navigator.userAgent,
        response_start: t.responseStart, dom_content_loaded: t.domContentLoadedEventEnd,
        load_event_start: t.loadEventStart, load_event_end: t.loadEventEnd,
        // The page's clock on the wall clock's scale, so the benchmark can place the load
        // event itself on its own time line, without the report's delivery time.
        time_origin: performance.timeOrigin,
      };
      fetch('/beacon', { method: 'POST', body: JSON.stringify(report), keepalive: true });
    }, 0);
  });
})();
