<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Answers</name>
    <message>
        <source>the answers index is missing (match = %1 needs it): run &quot;%2&quot; to build it</source>
        <translation>индекс ответов отсутствует (он нужен для match = %1): постройте его командой «%2»</translation>
    </message>
    <message>
        <source>the answers index was built by another version of mrimbot-answers: run &quot;%1&quot; to build it again</source>
        <translation>индекс ответов построен другой версией mrimbot-answers: постройте его заново командой «%1»</translation>
    </message>
    <message>
        <source>the answers index is out of date: otvets changed after it was built; answering by exact text and rules only until &quot;%1&quot; is run</source>
        <translation>индекс ответов устарел: таблица otvets изменилась после его построения; до запуска «%1» ответы ищутся только по точному тексту и правилам</translation>
    </message>
    <message>
        <source>the answers index is up to date again</source>
        <translation>индекс ответов снова актуален</translation>
    </message>
    <message>
        <source>the full-text index cannot be read: %1</source>
        <translation>не удаётся прочитать полнотекстовый индекс: %1</translation>
    </message>
    <message>
        <source>the rules table otvet_rules cannot be read (%1): rules are skipped; &quot;%2&quot; creates it</source>
        <translation>не удаётся прочитать таблицу правил otvet_rules (%1): правила не применяются; её создаёт «%2»</translation>
    </message>
    <message>
        <source>unknown kind &quot;%1&quot;</source>
        <translation>неизвестный вид «%1»</translation>
    </message>
    <message>
        <source>rule %1 is skipped: %2</source>
        <translation>правило %1 пропущено: %2</translation>
    </message>
    <message>
        <source>the answers index cannot be read again: %1</source>
        <translation>не удаётся заново прочитать индекс ответов: %1</translation>
    </message>
    <message>
        <source>the key index cannot be read: %1</source>
        <translation>не удаётся прочитать индекс ключей: %1</translation>
    </message>
    <message>
        <source>rule %1 reached its match limit and was taken as no match</source>
        <translation>правило %1 достигло предела сопоставления и засчитано как несовпадение</translation>
    </message>
    <message>
        <source>best full-text score %1 is below min_score %2</source>
        <translation>лучшая полнотекстовая оценка %1 ниже min_score %2</translation>
    </message>
    <message>
        <source>the two best full-text rows are too close to choose</source>
        <translation>две лучшие полнотекстовые строки слишком близки, чтобы выбрать одну</translation>
    </message>
    <message>
        <source>the answers index is out of date: run &quot;%1&quot;</source>
        <translation>индекс ответов устарел: запустите «%1»</translation>
    </message>
    <message>
        <source>a synonym group is left out: %1</source>
        <translation>группа синонимов пропущена: %1</translation>
    </message>
    <message>
        <source>answered by one clause of the message</source>
        <translation>ответ найден по одной части сообщения</translation>
    </message>
    <message>
        <source>the message asks of a deed, the best row only which thing</source>
        <translation>сообщение спрашивает о действии, а лучшая строка — только о том, какая вещь</translation>
    </message>
    <message>
        <source>the message tells of what the best row asks how to do</source>
        <translation>сообщение говорит о сделанном, а лучшая строка спрашивает, как это сделать</translation>
    </message>
    <message>
        <source>the pattern has no words</source>
        <translation>в шаблоне нет слов</translation>
    </message>
    <message>
        <source>the pattern has no phrase with words</source>
        <translation>в шаблоне нет фразы со словами</translation>
    </message>
    <message>
        <source>invalid regular expression at offset %1: %2</source>
        <translation>ошибка в регулярном выражении в позиции %1: %2</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>не хватает памяти</translation>
    </message>
    <message>
        <source>the expression matches an empty message, so it would answer every message</source>
        <translation>выражение совпадает с пустым сообщением и потому отвечало бы на любое сообщение</translation>
    </message>
    <message>
        <source>the full-text index needs an SQLite connection</source>
        <translation>полнотекстовому индексу нужно соединение SQLite</translation>
    </message>
    <message>
        <source>this SQLite has no FTS5</source>
        <translation>в этой версии SQLite нет FTS5</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is more than %2 words</source>
        <translation>«%1» длиннее %2 слов</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no word the matcher compares</source>
        <translation>в «%1» нет ни одного слова, которое сравнивается при поиске</translation>
    </message>
    <message>
        <source>a group needs at least two different words or phrases</source>
        <translation>в группе должно быть хотя бы два разных слова или фразы</translation>
    </message>
    <message>
        <source>a group holds at most %1 phrases</source>
        <translation>в группе может быть не больше %1 фраз</translation>
    </message>
    <message>
        <source>the full-text rows cannot be read: %1</source>
        <translation>не удаётся прочитать строки полнотекстового индекса: %1</translation>
    </message>
    <message>
        <source>the answers index cannot be read: %1</source>
        <translation>индекс ответов не читается: %1</translation>
    </message>
    <message>
        <source>the change log cannot be read: %1</source>
        <translation>журнал изменений не читается: %1</translation>
    </message>
    <message>
        <source>otvets holds more than %1 questions the answers index lacks: the newest %1 are answered through every stage; &quot;%2&quot; would serve them all better</source>
        <translation>в otvets больше %1 вопросов, которых нет в индексе ответов: на все этапы отвечают только %1 новейших; &quot;%2&quot; обслужит их все лучше</translation>
    </message>
</context>
<context>
    <name>Bot</name>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Text that could not be saved when the bot last stopped is kept in: %1</source>
        <translation>Текст, который не удалось сохранить при прошлой остановке бота, хранится в: %1</translation>
    </message>
    <message>
        <source>the text of %1 is saved in %2</source>
        <translation>текст %1 сохранён в %2</translation>
    </message>
    <message>
        <source>Answered by the exact text</source>
        <translation>Ответ по точному тексту</translation>
    </message>
    <message>
        <source>Answered by the text, ignoring case and punctuation</source>
        <translation>Ответ по тексту без учёта регистра и знаков</translation>
    </message>
    <message>
        <source>Answered by rule %1</source>
        <translation>Ответ по правилу %1</translation>
    </message>
    <message>
        <source>Answered by the words (score %1)</source>
        <translation>Ответ по словам (оценка %1)</translation>
    </message>
    <message>
        <source>The answers index is out of date: answering by the exact text and rules only. Run &quot;%1&quot;</source>
        <translation>Индекс ответов устарел: отвечаю только по точному тексту и правилам. Запустите «%1»</translation>
    </message>
    <message>
        <source>removed temporary files of interrupted saves:</source>
        <translation>удалены временные файлы прерванных сохранений:</translation>
    </message>
    <message>
        <source>Answers database error: %1</source>
        <translation>Ошибка базы ответов: %1</translation>
    </message>
    <message>
        <source>the text of %1 is written to standard error above</source>
        <translation>текст %1 выведен выше в стандартный поток ошибок</translation>
    </message>
    <message>
        <source>the text of %1 is lost</source>
        <translation>текст %1 потерян</translation>
    </message>
    <message>
        <source>No profile found for %1</source>
        <translation>Анкета %1 не найдена</translation>
    </message>
    <message>
        <source>The profile search for %1 failed (server status %2)</source>
        <translation>Поиск анкеты %1 не удался (состояние сервера %2)</translation>
    </message>
    <message>
        <source>answer lookups fail; messages are answered without the database until it answers:</source>
        <translation>поиск ответов не удаётся; сообщениям отвечают без базы, пока она не ответит:</translation>
    </message>
    <message>
        <source>answer lookups work again; %1 message(s) were answered without the database</source>
        <translation>поиск ответов снова работает; без базы отвечено сообщений: %1</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Соединение…</translation>
    </message>
    <message>
        <source>answered by stage %1 (score %2)</source>
        <translation>ответ найден на этапе %1 (оценка %2)</translation>
    </message>
</context>
<context>
    <name>Client</name>
    <message>
        <source>sign-in not complete within %1 ms</source>
        <translation>вход не завершён за %1 мс</translation>
    </message>
    <message>
        <source>%1: %2; closing the connection</source>
        <translation>%1: %2; соединение закрывается</translation>
    </message>
    <message>
        <source>connection to %1 broken: %2</source>
        <translation>соединение с %1 нарушено: %2</translation>
    </message>
    <message>
        <source>connection ended inside a packet</source>
        <translation>соединение оборвалось посреди пакета</translation>
    </message>
    <message>
        <source>packet body of %1 bytes refused</source>
        <translation>тело пакета в %1 байт отвергнуто</translation>
    </message>
    <message>
        <source>more than %1 bytes waiting to be sent</source>
        <translation>ожидают отправки больше %1 байт</translation>
    </message>
    <message>
        <source>send failed: %1</source>
        <translation>отправка не удалась: %1</translation>
    </message>
    <message>
        <source>packet not whole within %1 ms</source>
        <translation>пакет не пришёл целиком за %1 мс</translation>
    </message>
    <message>
        <source>the server took no bytes for %1 ms</source>
        <translation>сервер не принимал данные %1 мс</translation>
    </message>
</context>
<context>
    <name>Database</name>
    <message>
        <source>Cannot reach the SQLite connection of &quot;%1&quot;</source>
        <translation>Нет доступа к соединению SQLite базы «%1»</translation>
    </message>
    <message>
        <source>Cannot set the statement time limit on database &quot;%1&quot;: %2</source>
        <translation>Не удаётся задать предел времени запроса для базы «%1»: %2</translation>
    </message>
    <message>
        <source>Database driver %1 is not available</source>
        <translation>Драйвер базы данных %1 недоступен</translation>
    </message>
    <message>
        <source>Cannot open database &quot;%1&quot; (%2): %3</source>
        <translation>Не удаётся открыть базу данных «%1» (%2): %3</translation>
    </message>
    <message>
        <source>The bot is stopping: the statement waiting on the database was cut</source>
        <translation>Бот останавливается: запрос, ожидавший базу данных, прерван</translation>
    </message>
    <message>
        <source>The database did not answer within %1 ms; the connection is dropped</source>
        <translation>База данных не ответила за %1 мс; соединение разорвано</translation>
    </message>
    <message>
        <source>the connection to the database server failed</source>
        <translation>соединение с сервером базы данных не удалось</translation>
    </message>
    <message>
        <source>out of memory for a connection</source>
        <translation>не хватает памяти для соединения</translation>
    </message>
    <message>
        <source>the database server did not accept the connection within %1 ms</source>
        <translation>сервер базы данных не принял соединение за %1 мс</translation>
    </message>
    <message>
        <source>no connection within %1 ms</source>
        <translation>нет соединения за %1 мс</translation>
    </message>
    <message>
        <source>the database server did not answer within %1 ms</source>
        <translation>сервер базы данных не ответил за %1 мс</translation>
    </message>
    <message>
        <source>unexpected copy from the server</source>
        <translation>неожиданная передача COPY от сервера</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>нет соединения</translation>
    </message>
    <message>
        <source>a batch is still under way</source>
        <translation>предыдущий пакет запросов ещё выполняется</translation>
    </message>
    <message>
        <source>no batch under way</source>
        <translation>пакет запросов не выполняется</translation>
    </message>
    <message>
        <source>the server answered more than was asked</source>
        <translation>сервер ответил больше, чем у него спросили</translation>
    </message>
    <message>
        <source>not run: an earlier statement of the batch failed</source>
        <translation>не выполнен: не удался предыдущий запрос пакета</translation>
    </message>
    <message>
        <source>no SQLite handle</source>
        <translation>нет дескриптора SQLite</translation>
    </message>
</context>
<context>
    <name>OperatorFiles</name>
    <message>
        <source>File %1 holds a NUL byte: only the text before it is shown and saved. The whole file is kept as %2.</source>
        <translation>В файле %1 есть нулевой байт: показывается и сохраняется только текст до него. Файл целиком сохранён как %2.</translation>
    </message>
    <message>
        <source>File %1 holds a NUL byte and no whole copy of it could be kept (%2): it will not be replaced, new text is saved beside it.</source>
        <translation>В файле %1 есть нулевой байт, а сохранить его полную копию не удалось (%2): файл не будет заменён, новый текст сохраняется рядом с ним.</translation>
    </message>
    <message>
        <source>no free name</source>
        <translation>нет свободного имени</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1.new&quot;. No free name</source>
        <translation>Не удаётся создать файл «%1.new». Нет свободного имени</translation>
    </message>
    <message>
        <source>File %1 was not loaded, so it is not replaced: its text is saved as %2.</source>
        <translation>Файл %1 не был загружен, поэтому он не заменяется: текст сохранён как %2.</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Не удаётся открыть файл «%1». %2</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Не удаётся создать файл «%1». %2</translation>
    </message>
    <message>
        <source>Cannot write file &quot;%1&quot;. %2</source>
        <translation>Не удаётся записать файл «%1». %2</translation>
    </message>
    <message>
        <source>Is a symbolic link; the bot does not follow links to its files</source>
        <translation>Это символическая ссылка; бот не переходит по ссылкам на свои файлы</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Это не обычный файл</translation>
    </message>
</context>
<context>
    <name>Service</name>
    <message>
        <source>the first sign-in is still under way</source>
        <translation>первый вход ещё не завершён</translation>
    </message>
    <message>
        <source>message from %1: %2%3</source>
        <translation>сообщение от %1: %2%3</translation>
    </message>
    <message>
        <source>answer found</source>
        <translation>ответ найден</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>ответа нет</translation>
    </message>
    <message>
        <source>, filed as personal</source>
        <translation>, записано как личное</translation>
    </message>
    <message>
        <source>text from %1: %2</source>
        <translation>текст от %1: %2</translation>
    </message>
    <message>
        <source>signed in</source>
        <translation>вход выполнен</translation>
    </message>
    <message>
        <source>the first sign-in failed</source>
        <translation>первый вход не удался</translation>
    </message>
    <message>
        <source>ready (%1)</source>
        <translation>готов (%1)</translation>
    </message>
    <message>
        <source>last hour: %1 received, %2 answered, %3% found, %4 personal</source>
        <translation>за последний час: получено %1, отвечено %2, найдено %3%, личных %4</translation>
    </message>
    <message>
        <source>the Windows-1251 converter is not available</source>
        <translation>преобразователь Windows-1251 недоступен</translation>
    </message>
    <message>
        <source>cannot start: %1</source>
        <translation>запуск невозможен: %1</translation>
    </message>
    <message>
        <source>no settings file; using the defaults</source>
        <translation>файла настроек нет; используются значения по умолчанию</translation>
    </message>
    <message>
        <source>settings from %1</source>
        <translation>настройки из %1</translation>
    </message>
    <message>
        <source>status: %1</source>
        <translation>состояние: %1</translation>
    </message>
    <message>
        <source>started</source>
        <translation>запущен</translation>
    </message>
    <message>
        <source>%1: saving and stopping</source>
        <translation>%1: сохранение и остановка</translation>
    </message>
    <message>
        <source>signal handlers not installed</source>
        <translation>обработчики сигналов не установлены</translation>
    </message>
    <message>
        <source>The mrimbot auto-responder without a window: it signs in with the configured account and answers every message, logging to standard error or the journal.</source>
        <translation>Автоответчик mrimbot без окна: входит с настроенной учётной записью и отвечает на каждое сообщение, записывая журнал в стандартный поток ошибок или в журнал systemd.</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Cannot read password file &quot;%1&quot;: %2</source>
        <translation>Не удаётся прочитать файл пароля «%1»: %2</translation>
    </message>
    <message>
        <source>Password file &quot;%1&quot; is not a regular file</source>
        <translation>Файл пароля «%1» — не обычный файл</translation>
    </message>
    <message>
        <source>Password file &quot;%1&quot; has group or world access; refused (permissions should be u=rw (0600) or less)</source>
        <translation>Файл пароля «%1» доступен группе или всем; отклонён (права должны быть u=rw (0600) или меньше)</translation>
    </message>
    <message>
        <source>%1: [%2] %3 must be a whole number from %4 to %5, not &quot;%6&quot;</source>
        <translation>%1: [%2] %3 должно быть целым числом от %4 до %5, а не «%6»</translation>
    </message>
    <message>
        <source>%1: [%2] %3 must be true or false, not &quot;%4&quot;</source>
        <translation>%1: [%2] %3 должно быть true или false, а не «%4»</translation>
    </message>
    <message>
        <source>%1: [answers] match must be exact, normalized or smart, not &quot;%2&quot;</source>
        <translation>%1: [answers] match должно быть exact, normalized или smart, а не «%2»</translation>
    </message>
    <message>
        <source>%1: [answers] min_score must be a number from 0 to 1, not &quot;%2&quot;</source>
        <translation>%1: [answers] min_score должно быть числом от 0 до 1, а не «%2»</translation>
    </message>
    <message>
        <source>%1: [Quillmardb] driver must be QSQLITE or QPSQL, not &quot;%2&quot;</source>
        <translation>%1: [Quillmardb] driver должно быть QSQLITE или QPSQL, а не «%2»</translation>
    </message>
    <message>
        <source>Settings file &quot;%1&quot; (--config) not found</source>
        <translation>Файл настроек «%1» (--config) не найден</translation>
    </message>
    <message>
        <source>Settings file &quot;%1&quot; (MRIMBOT_CONFIG) not found</source>
        <translation>Файл настроек «%1» (MRIMBOT_CONFIG) не найден</translation>
    </message>
    <message>
        <source>%1:%2: unknown section [%3] (its keys are ignored); did you mean [%4]?</source>
        <translation>%1:%2: неизвестный раздел [%3] (его ключи не учитываются); может быть, имелся в виду [%4]?</translation>
    </message>
    <message>
        <source>%1:%2: unknown key &quot;%3&quot; in [%4] (ignored); did you mean %5?</source>
        <translation>%1:%2: неизвестный ключ «%3» в [%4] (не учитывается); может быть, имелся в виду %5?</translation>
    </message>
    <message>
        <source>%1: [%2] %3 is %4 characters long; a host name has at most %5</source>
        <translation>%1: [%2] %3 длиной %4 символов; имя хоста — не длиннее %5</translation>
    </message>
    <message>
        <source>%1: [answers] in_memory_questions must be a whole number of 0 or more, not &quot;%2&quot;</source>
        <translation>%1: [answers] in_memory_questions должно быть целым числом от 0, а не «%2»</translation>
    </message>
</context>
<context>
    <name>SignIn</name>
    <message>
        <source>no host set ([redirect] host)</source>
        <translation>не задан адрес сервера ([redirect] host)</translation>
    </message>
    <message>
        <source>not a port number</source>
        <translation>неверный порт</translation>
    </message>
    <message>
        <source>name not resolved</source>
        <translation>имя не найдено</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>соединение отвергнуто</translation>
    </message>
    <message>
        <source>timed out</source>
        <translation>время ожидания истекло</translation>
    </message>
    <message>
        <source>closed the connection without an answer</source>
        <translation>сервер закрыл соединение, ничего не ответив</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>прервано</translation>
    </message>
    <message>
        <source>connection refused or unreachable</source>
        <translation>соединение не установлено</translation>
    </message>
    <message>
        <source>could not connect to the redirect server %1: %2</source>
        <translation>Нет связи с сервером перенаправления %1: %2</translation>
    </message>
    <message>
        <source>not an IPv4 address (no answer from the redirect server)</source>
        <translation>это не IPv4-адрес (сервер перенаправления не ответил)</translation>
    </message>
    <message>
        <source>could not connect to %1: %2</source>
        <translation>Нет связи с сервером %1: %2</translation>
    </message>
    <message>
        <source>connection to %1 closed before the sign-in completed</source>
        <translation>Вход на сервер %1 не завершён: соединение закрыто</translation>
    </message>
    <message>
        <source>sign-in at %1 timed out: not complete within %2 ms</source>
        <translation>Вход на сервер %1 не завершён за %2 мс</translation>
    </message>
    <message>
        <source>connection to %1 lost</source>
        <translation>Соединение с сервером %1 потеряно</translation>
    </message>
    <message>
        <source>sign-in failed: %1</source>
        <translation>Ошибка входа: %1</translation>
    </message>
    <message>
        <source>the server refused the sign-in</source>
        <translation>сервер отказал во входе</translation>
    </message>
    <message>
        <source>the server refused the sign-in: %1</source>
        <translation>сервер отказал во входе: %1</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>%1 does not exist yet: its box starts empty and the file is created at the first save</source>
        <translation>файла %1 ещё нет: его поле начинается пустым, а файл будет создан при первом сохранении</translation>
    </message>
    <message>
        <source>%1 ends in an entry cut short by a crash; that message was never answered</source>
        <translation>%1 кончается записью, оборванной сбоем; на это сообщение бот не ответил</translation>
    </message>
    <message numerus="yes">
        <source>%1: %n entries logged after its last save (the bot did not stop normally) are back from %2</source>
        <translation>
            <numerusform>%1: %n запись, сделанная после последнего сохранения (бот остановился не как обычно), возвращена из %2</numerusform>
            <numerusform>%1: %n записи, сделанные после последнего сохранения (бот остановился не как обычно), возвращены из %2</numerusform>
            <numerusform>%1: %n записей, сделанных после последнего сохранения (бот остановился не как обычно), возвращены из %2</numerusform>
        </translation>
    </message>
    <message>
        <source>%1; messages logged in %2 since its last save would be lost in a crash</source>
        <translation>%1; сообщения, записанные в %2 после его последнего сохранения, пропадут при сбое</translation>
    </message>
</context>
<context>
    <name>Unattended</name>
    <message>
        <source>login rejected (%1)</source>
        <translation>вход отклонён (%1)</translation>
    </message>
    <message>
        <source>logged out by the server (reason %1)</source>
        <translation>сервер завершил сеанс (причина %1)</translation>
    </message>
    <message>
        <source>signed in again</source>
        <translation>вход снова выполнен</translation>
    </message>
    <message>
        <source>%1signing in again in %2 ms (try %3)</source>
        <translation>%1повторный вход через %2 мс (попытка %3)</translation>
    </message>
    <message>
        <source>connection lost; </source>
        <translation>соединение потеряно; </translation>
    </message>
    <message>
        <source>; staying offline</source>
        <translation>; бот остаётся не в сети</translation>
    </message>
    <message>
        <source>[guard] a message from the bot&apos;s own address %1: logged, not answered</source>
        <translation>[защита] сообщение с собственного адреса бота %1: записано, без ответа</translation>
    </message>
    <message>
        <source>[guard] %1 sent more than %2 messages in %3 s: logged, not answered for now</source>
        <translation>[защита] %1 прислал больше %2 сообщений за %3 с: записано, пока без ответа</translation>
    </message>
    <message>
        <source>A message from the bot&apos;s own address %1 is logged, not answered</source>
        <translation>Сообщение с собственного адреса %1 записано без ответа</translation>
    </message>
    <message>
        <source>%1: more than %2 messages in %3 s; logged, not answered</source>
        <translation>%1: больше %2 сообщений за %3 с; записаны без ответа</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>The Windows-1251 converter is not available.</source>
        <translation>Преобразователь Windows-1251 недоступен.</translation>
    </message>
    <message>
        <source>MRIM bot</source>
        <translation>MRIM-бот</translation>
    </message>
    <message>
        <source>mrimbot: %1; without a window the bot runs as mrimbot-service (see &apos;mrimbot-service --help&apos;)</source>
        <translation>mrimbot: %1; без окна бот работает как mrimbot-service (см. «mrimbot-service --help»)</translation>
    </message>
    <message>
        <source>no display (DISPLAY is not set)</source>
        <translation>нет дисплея (DISPLAY не задан)</translation>
    </message>
    <message>
        <source>the display %1 does not answer</source>
        <translation>дисплей %1 не отвечает</translation>
    </message>
    <message>
        <source>The mrimbot auto-responder&apos;s window: sign in on the «Авторизация» page and every message to the account is answered from the answers table.</source>
        <translation>Окно автоответчика mrimbot: войдите на странице «Авторизация», и на каждое сообщение учётной записи будет дан ответ из таблицы ответов.</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Пользователь</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Домен</translation>
    </message>
    <message>
        <source>Nickname</source>
        <translation>Ник</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Фамилия</translation>
    </message>
    <message>
        <source>Sex</source>
        <translation>Пол</translation>
    </message>
    <message>
        <source>Date of birth</source>
        <translation>Дата рождения</translation>
    </message>
    <message>
        <source>City</source>
        <translation>Город</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Местоположение</translation>
    </message>
    <message>
        <source>Birth month</source>
        <translation>Месяц рождения</translation>
    </message>
    <message>
        <source>Birthday</source>
        <translation>День рождения</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Страна</translation>
    </message>
    <message>
        <source>Phone</source>
        <translation>Телефон</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Статус</translation>
    </message>
    <message>
        <source>First record</source>
        <translation>Первая запись</translation>
    </message>
    <message>
        <source>Previous record</source>
        <translation>Предыдущая запись</translation>
    </message>
    <message>
        <source>Next record</source>
        <translation>Следующая запись</translation>
    </message>
    <message>
        <source>Last record</source>
        <translation>Последняя запись</translation>
    </message>
    <message>
        <source>Insert record</source>
        <translation>Вставить запись</translation>
    </message>
    <message>
        <source>Delete record</source>
        <translation>Удалить запись</translation>
    </message>
    <message>
        <source>Edit record</source>
        <translation>Изменить запись</translation>
    </message>
    <message>
        <source>Save changes</source>
        <translation>Сохранить изменения</translation>
    </message>
    <message>
        <source>Cancel changes</source>
        <translation>Отменить изменения</translation>
    </message>
    <message>
        <source>Refresh data</source>
        <translation>Обновить данные</translation>
    </message>
</context>
<context>
    <name>command line</name>
    <message>
        <source>%1: %2; see &apos;%1 --help&apos;</source>
        <translation>%1: %2; см. «%1 --help»</translation>
    </message>
    <message>
        <source>Read the settings from FILE (instead of $MRIMBOT_CONFIG, ./mrimbot.ini or ~/.config/mrimbot/mrimbot.ini).</source>
        <translation>Читать настройки из ФАЙЛА (вместо $MRIMBOT_CONFIG, ./mrimbot.ini или ~/.config/mrimbot/mrimbot.ini).</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>Показать версию и выйти.</translation>
    </message>
    <message>
        <source>an argument is missing</source>
        <translation>не хватает аргумента</translation>
    </message>
    <message>
        <source>arguments are missing</source>
        <translation>не хватает аргументов</translation>
    </message>
    <message>
        <source>unexpected argument &quot;%1&quot;</source>
        <translation>лишний аргумент «%1»</translation>
    </message>
</context>
<context>
    <name>mrim-sim</name>
    <message>
        <source>--%1: &quot;%2&quot; is not a port (0 to 65535)</source>
        <translation>--%1: «%2» — не номер порта (от 0 до 65535)</translation>
    </message>
    <message>
        <source>--ping: &quot;%1&quot; is not a whole number of seconds</source>
        <translation>--ping: «%1» — не целое число секунд</translation>
    </message>
    <message>
        <source>--password goes with --account</source>
        <translation>--password указывается вместе с --account</translation>
    </message>
    <message>
        <source>mrim-sim: cannot listen on 127.0.0.1:%1 (--%2): %3</source>
        <translation>mrim-sim: не удаётся открыть порт 127.0.0.1:%1 (--%2): %3</translation>
    </message>
    <message>
        <source>mrim-sim: cannot listen on 127.0.0.1:%1 or 127.0.0.1:%2</source>
        <translation>mrim-sim: не удаётся открыть порт 127.0.0.1:%1 или 127.0.0.1:%2</translation>
    </message>
    <message>
        <source>Stand-in MRIM redirect and main servers on 127.0.0.1. Each line typed on stdin reaches the bot as a message; the bot&apos;s messages are printed.</source>
        <translation>Подставные серверы MRIM (перенаправления и основной) на 127.0.0.1. Каждая строка, введённая в стандартный ввод, приходит боту как сообщение; сообщения бота выводятся на экран.</translation>
    </message>
    <message>
        <source>Port of the redirect server (default 2042; 0: any free one).</source>
        <translation>Порт сервера перенаправления (по умолчанию 2042; 0 — любой свободный).</translation>
    </message>
    <message>
        <source>Port of the main server (default 2041; 0: any free one).</source>
        <translation>Порт основного сервера (по умолчанию 2041; 0 — любой свободный).</translation>
    </message>
    <message>
        <source>Accept only this account&apos;s login (default: any account).</source>
        <translation>Принимать вход только этой учётной записи (по умолчанию — любой).</translation>
    </message>
    <message>
        <source>Password that goes with --account (default: empty).</source>
        <translation>Пароль к --account (по умолчанию пустой).</translation>
    </message>
    <message>
        <source>Sender address of the typed messages (default demo@mail.ru).</source>
        <translation>Адрес отправителя введённых сообщений (по умолчанию demo@mail.ru).</translation>
    </message>
    <message>
        <source>Ping period announced to the bot, in seconds (default 30).</source>
        <translation>Период пинга, сообщаемый боту, в секундах (по умолчанию 30).</translation>
    </message>
    <message>
        <source>Exit when stdin ends (default: keep serving until SIGINT/SIGTERM).</source>
        <translation>Завершиться, когда закончится стандартный ввод (по умолчанию — работать до SIGINT/SIGTERM).</translation>
    </message>
    <message>
        <source>Also show each connection, redirect query and hello (default: one line per sign-in).</source>
        <translation>Показывать также каждое подключение, запрос перенаправления и приветствие (по умолчанию — одна строка на вход).</translation>
    </message>
    <message>
        <source>mrim-sim: this Qt has no windows-1251 converter</source>
        <translation>mrim-sim: в этой сборке Qt нет преобразователя windows-1251</translation>
    </message>
</context>
<context>
    <name>mrimbot</name>
    <message>
        <source>no recovery folder takes the file (%1)</source>
        <translation>ни одна папка восстановления не принимает файл (%1)</translation>
    </message>
    <message>
        <source>Cannot create the lock file %1: %2</source>
        <translation>Не удаётся создать файл блокировки %1: %2</translation>
    </message>
    <message>
        <source>Another bot (%1, PID %2) is already running in %3; one bot per working directory</source>
        <translation>В папке %3 уже работает другой бот (%1, PID %2); в одной рабочей папке может работать только один бот</translation>
    </message>
    <message>
        <source>Another bot is already running in %1 (lock file %2)</source>
        <translation>В папке %1 уже работает другой бот (файл блокировки %2)</translation>
    </message>
    <message>
        <source>File %1 holds text saved while %2 could not be loaded; it is not part of the page: merge it by hand.</source>
        <translation>В файле %1 текст, сохранённый, пока %2 не удавалось загрузить; в страницу он не входит: объедините их вручную.</translation>
    </message>
    <message>
        <source>%1 The page is not kept in that file while it cannot be loaded: it is kept in %2, loaded in its place.</source>
        <translation>%1 Пока файл не загружается, страница хранится не в нём, а в %2, загруженном вместо него.</translation>
    </message>
    <message>
        <source>The page is not kept in %1 while it cannot be loaded: its new text is saved in %2.</source>
        <translation>Пока %1 не загружается, страница хранится не в нём: её новый текст сохраняется в %2.</translation>
    </message>
    <message>
        <source>… (%1 characters)</source>
        <translation>… (%1 символов)</translation>
    </message>
</context>
<context>
    <name>mrimbot-answers</name>
    <message>
        <source> (is the delimiter &quot;%1&quot;? see --delimiter)</source>
        <translation> (может быть, разделитель — «%1»? см. --delimiter)</translation>
    </message>
    <message>
        <source>line %1: a quote inside a field that is not quoted</source>
        <translation>строка %1: кавычка внутри поля, не заключённого в кавычки</translation>
    </message>
    <message>
        <source>line %1: text after the closing quote of a field</source>
        <translation>строка %1: текст после закрывающей кавычки поля</translation>
    </message>
    <message>
        <source>line %1: quoted field not closed at the end of the file</source>
        <translation>строка %1: поле в кавычках не закрыто до конца файла</translation>
    </message>
    <message>
        <source>an empty file</source>
        <translation>пустой файл</translation>
    </message>
    <message>
        <source>line 1: expected the header &quot;%1&quot;, found %2</source>
        <translation>строка 1: ожидался заголовок «%1», найдено: %2</translation>
    </message>
    <message>
        <source>line %1: expected %2 fields (%3), found %4</source>
        <translation>строка %1: ожидалось полей: %2 (%3), найдено: %4</translation>
    </message>
    <message>
        <source>Creates, fills and dumps the answers table otvets (inmess, otvet) of the database
named in the settings.

Commands:
  init               create the table and its index
  import FILE.csv    add the file&apos;s rows (--replace: instead of the old ones)
  export FILE.csv    write every row; FILE &quot;-&quot; is standard output
%1%2%3
CSV: a header line inmess,otvet, RFC 4180 quoting, UTF-8 unless --encoding says
otherwise. A spreadsheet&apos;s CSV: --delimiter &apos;;&apos; --encoding windows-1251.</source>
        <translation>Создаёт, заполняет и выгружает таблицу ответов otvets (inmess, otvet) базы
данных, указанной в настройках.

Команды:
  init               создать таблицу и её индекс
  import FILE.csv    добавить строки файла (--replace: вместо прежних)
  export FILE.csv    записать все строки; FILE «-» — стандартный вывод
%1%2%3
CSV: строка заголовка inmess,otvet, кавычки по RFC 4180, кодировка UTF-8,
если --encoding не задаёт другую. CSV из электронной таблицы:
--delimiter &apos;;&apos; --encoding windows-1251.</translation>
    </message>
    <message numerus="yes">
        <source>imported %n row</source>
        <translation>
            <numerusform>импортирована %n строка</numerusform>
            <numerusform>импортированы %n строки</numerusform>
            <numerusform>импортировано %n строк</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>imported %n rows</source>
        <translation>
            <numerusform>импортирована %n строка</numerusform>
            <numerusform>импортированы %n строки</numerusform>
            <numerusform>импортировано %n строк</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> in place of %n row</source>
        <translation>
            <numerusform> вместо %n прежней</numerusform>
            <numerusform> вместо %n прежних</numerusform>
            <numerusform> вместо %n прежних</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> in place of %n rows</source>
        <translation>
            <numerusform> вместо %n прежней</numerusform>
            <numerusform> вместо %n прежних</numerusform>
            <numerusform> вместо %n прежних</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %n row without an answer left out</source>
        <translation>
            <numerusform>; %n строка без ответа пропущена</numerusform>
            <numerusform>; %n строки без ответа пропущены</numerusform>
            <numerusform>; %n строк без ответа пропущено</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %n rows without an answer left out</source>
        <translation>
            <numerusform>; %n строка без ответа пропущена</numerusform>
            <numerusform>; %n строки без ответа пропущены</numerusform>
            <numerusform>; %n строк без ответа пропущено</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>exported %n row</source>
        <translation>
            <numerusform>выгружена %n строка</numerusform>
            <numerusform>выгружены %n строки</numerusform>
            <numerusform>выгружено %n строк</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>exported %n rows</source>
        <translation>
            <numerusform>выгружена %n строка</numerusform>
            <numerusform>выгружены %n строки</numerusform>
            <numerusform>выгружено %n строк</numerusform>
        </translation>
    </message>
    <message>
        <source> (has &quot;init&quot; been run?)</source>
        <translation> (выполнена ли команда «init»?)</translation>
    </message>
    <message>
        <source>cannot read &quot;%1&quot;: %2</source>
        <translation>не удаётся прочитать «%1»: %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; line %2: is not UTF-8 text (a spreadsheet&apos;s file? try --encoding windows-1251)</source>
        <translation>«%1», строка %2: это не текст UTF-8 (файл из электронной таблицы? попробуйте --encoding windows-1251)</translation>
    </message>
    <message>
        <source>cannot write to standard output</source>
        <translation>не удаётся записать в стандартный вывод</translation>
    </message>
    <message>
        <source>cannot write &quot;%1&quot;: %2</source>
        <translation>не удаётся записать «%1»: %2</translation>
    </message>
    <message>
        <source>row %1 holds a character Windows-1251 lacks; export it as UTF-8</source>
        <translation>в строке %1 есть символ, которого нет в Windows-1251; выгрузите таблицу в UTF-8</translation>
    </message>
    <message>
        <source>misses: %1 of %2 logged messages got no answer, %3 different questions</source>
        <translation>misses: без ответа осталось сообщений журнала: %1 из %2; разных вопросов: %3</translation>
    </message>
    <message>
        <source>Use this SQLite file instead of the settings&apos; database.</source>
        <translation>Использовать этот файл SQLite вместо базы данных из настроек.</translation>
    </message>
    <message>
        <source>import: the file&apos;s rows replace every old row (in one transaction).</source>
        <translation>import: строки файла заменяют все прежние (в одной транзакции).</translation>
    </message>
    <message>
        <source>The CSV field delimiter: one character, or \t for a tab (default ,).</source>
        <translation>Разделитель полей CSV: один символ или \t для табуляции (по умолчанию ,).</translation>
    </message>
    <message>
        <source>The CSV file&apos;s encoding: utf-8 (default) or windows-1251.</source>
        <translation>Кодировка файла CSV: utf-8 (по умолчанию) или windows-1251.</translation>
    </message>
    <message>
        <source>init, import, export, reindex, rules, synonyms, explain or misses</source>
        <translation>init, import, export, reindex, rules, synonyms, explain или misses</translation>
    </message>
    <message>
        <source>the CSV file, or the command&apos;s arguments</source>
        <translation>файл CSV или аргументы команды</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation>неизвестная команда «%1»</translation>
    </message>
    <message>
        <source>wrong arguments for %1</source>
        <translation>неверные аргументы команды %1</translation>
    </message>
    <message>
        <source>%1 needs a file</source>
        <translation>команде %1 нужен файл</translation>
    </message>
    <message>
        <source>init takes no file</source>
        <translation>команда init не принимает файл</translation>
    </message>
    <message>
        <source>--delimiter is one character other than a quote or a line break, not &quot;%1&quot;</source>
        <translation>--delimiter: нужен один символ, кроме кавычки и перевода строки, а не «%1»</translation>
    </message>
    <message>
        <source>--encoding is utf-8 or windows-1251, not &quot;%1&quot;</source>
        <translation>--encoding: utf-8 или windows-1251, а не «%1»</translation>
    </message>
    <message>
        <source>--replace goes with import</source>
        <translation>--replace указывается только вместе с import</translation>
    </message>
    <message>
        <source>settings file &quot;%1&quot; not found</source>
        <translation>файл настроек «%1» не найден</translation>
    </message>
    <message>
        <source>otvets is ready in %1</source>
        <translation>таблица otvets готова в %1</translation>
    </message>
    <message numerus="yes">
        <source>index: %n question</source>
        <translation>
            <numerusform>индекс: %n вопрос</numerusform>
            <numerusform>индекс: %n вопроса</numerusform>
            <numerusform>индекс: %n вопросов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>index: %n questions</source>
        <translation>
            <numerusform>индекс: %n вопрос</numerusform>
            <numerusform>индекс: %n вопроса</numerusform>
            <numerusform>индекс: %n вопросов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>imported %n rule</source>
        <translation>
            <numerusform>импортировано %n правило</numerusform>
            <numerusform>импортированы %n правила</numerusform>
            <numerusform>импортировано %n правил</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>imported %n rules</source>
        <translation>
            <numerusform>импортировано %n правило</numerusform>
            <numerusform>импортированы %n правила</numerusform>
            <numerusform>импортировано %n правил</numerusform>
        </translation>
    </message>
    <message>
        <source>the kind must be all, any or regex, not &quot;%1&quot;</source>
        <translation>вид правила — all, any или regex, а не «%1»</translation>
    </message>
    <message>
        <source>the priority must be a whole number, not &quot;%1&quot;</source>
        <translation>приоритет — целое число, а не «%1»</translation>
    </message>
    <message>
        <source>line 1: the header must be &quot;kind,pattern,otvet,priority&quot;</source>
        <translation>строка 1: заголовок должен быть «kind,pattern,otvet,priority»</translation>
    </message>
    <message>
        <source>line %1: expected %2 fields, found %3</source>
        <translation>строка %1: ожидалось полей: %2, найдено: %3</translation>
    </message>
    <message>
        <source>[answers] match = exact runs only the exact stage</source>
        <translation>при [answers] match = exact работает только этап exact</translation>
    </message>
    <message>
        <source>otvets is written, but its index is not (%1); run &quot;%2&quot;</source>
        <translation>таблица otvets записана, а её индекс нет (%1); выполните «%2»</translation>
    </message>
    <message>
        <source>rule added</source>
        <translation>правило добавлено</translation>
    </message>
    <message>
        <source>rule</source>
        <comment>the noun of &quot;no rule 5&quot; and &quot;… is no rule id&quot;</comment>
        <translation>правила</translation>
    </message>
    <message>
        <source>rule %1 removed</source>
        <translation>правило %1 удалено</translation>
    </message>
    <message>
        <source>  reindex            rebuild the matcher&apos;s index after otvets was changed by
                     another program
  rules list         the operator&apos;s rules, highest priority first
  rules add all|any|regex PATTERN ANSWER [PRIORITY]
                     add a rule (all: every word; any: one of the phrases
                     separated by |; regex: a regular expression)
  rules remove ID    remove a rule
  rules import FILE.csv  add the rules of a file kind,pattern,otvet[,priority]
  explain TEXT       which stage answers TEXT, with the row and the score
</source>
        <translation>  reindex            перестроить индекс подбора ответов после того, как
                     otvets изменила другая программа
  rules list         правила оператора, от высшего приоритета к низшему
  rules add all|any|regex PATTERN ANSWER [PRIORITY]
                     добавить правило (all: все слова; any: одна из фраз,
                     разделённых |; regex: регулярное выражение)
  rules remove ID    удалить правило
  rules import FILE.csv  добавить правила из файла kind,pattern,otvet[,priority]
  explain TEXT       какой этап отвечает на TEXT, с найденной строкой и оценкой
</translation>
    </message>
    <message numerus="yes">
        <source>imported %n group</source>
        <translation>
            <numerusform>импортирована %n группа</numerusform>
            <numerusform>импортированы %n группы</numerusform>
            <numerusform>импортировано %n групп</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>imported %n groups</source>
        <translation>
            <numerusform>импортирована %n группа</numerusform>
            <numerusform>импортированы %n группы</numerusform>
            <numerusform>импортировано %n групп</numerusform>
        </translation>
    </message>
    <message>
        <source>line 1: the header must be &quot;words&quot;</source>
        <translation>строка 1: заголовок должен быть «words»</translation>
    </message>
    <message>
        <source>synonyms added: %1</source>
        <translation>синонимы добавлены: %1</translation>
    </message>
    <message>
        <source>group</source>
        <comment>the noun of &quot;no group 5&quot; and &quot;… is no group id&quot;</comment>
        <translation>группы</translation>
    </message>
    <message>
        <source>synonyms %1 removed</source>
        <translation>группа синонимов %1 удалена</translation>
    </message>
    <message>
        <source>  synonyms list      the synonym groups
  synonyms add WORD WORD...  add a group of words or short phrases that mean
                     the same («цена» «стоимость» «сколько стоит»)
  synonyms remove ID remove a group
  synonyms import FILE.csv  add the groups of a file with the header words,
                     one group a line, its phrases in cells or split by |
</source>
        <translation>  synonyms list      группы синонимов
  synonyms add WORD WORD...  добавить группу слов или коротких фраз с одним
                     значением («цена» «стоимость» «сколько стоит»)
  synonyms remove ID удалить группу
  synonyms import FILE.csv  добавить группы из файла с заголовком words:
                     по группе в строке, фразы в отдельных ячейках или через |
</translation>
    </message>
    <message>
        <source>  misses inmes.bhf   the logged messages that get no answer now, most
                     frequent first, as CSV inmess,otvet,count,best,score:
                     fill in otvet and import it (rows left empty are
                     skipped)
</source>
        <translation>  misses inmes.bhf   сообщения журнала, которые сейчас остаются без ответа,
                     сначала самые частые, в виде CSV
                     inmess,otvet,count,best,score: заполните otvet и
                     импортируйте файл (строки без ответа пропускаются)
</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not UTF-8 text</source>
        <translation>«%1» — не текст UTF-8</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no %2 id</source>
        <translation>«%1» — не номер %2</translation>
    </message>
    <message>
        <source>no %1 %2</source>
        <translation>нет %1 %2</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>строка %1: %2</translation>
    </message>
</context>
<context>
    <name>mrimbot-screenshot</name>
    <message>
        <source>Folder for page0.png … page6.png.</source>
        <translation>Папка для page0.png … page6.png.</translation>
    </message>
    <message>
        <source>Renders each page of the main window, with a small sample answers table, to OUTDIR/page&lt;N&gt;.png.</source>
        <translation>Сохраняет каждую страницу главного окна с небольшой примерной таблицей ответов в OUTDIR/page&lt;N&gt;.png.</translation>
    </message>
    <message>
        <source>cannot make the folder %1</source>
        <translation>не удаётся создать папку %1</translation>
    </message>
    <message>
        <source>cannot prepare the sample answers table</source>
        <translation>не удаётся подготовить примерную таблицу ответов</translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation>не удаётся записать %1</translation>
    </message>
</context>
<context>
    <name>service</name>
    <message>
        <source> and </source>
        <translation> и </translation>
    </message>
    <message>
        <source>cannot start: no settings file was found, and signing in needs %1 (--help says where it is looked for)</source>
        <translation>запуск невозможен: файл настроек не найден, а для входа нужно %1 (где он ищется, сказано в --help)</translation>
    </message>
    <message>
        <source>cannot start: %1 is not set in %2; signing in needs it</source>
        <translation>запуск невозможен: в %2 не задан %1, а он нужен для входа</translation>
    </message>
    <message>
        <source>cannot start: %1 are not set in %2; signing in needs them</source>
        <translation>запуск невозможен: в %2 не заданы %1, а они нужны для входа</translation>
    </message>
</context>
</TS>
