<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>Catalogue</name>
    <message>
        <source>Free mode still works with the languages you&apos;ve downloaded.</source>
        <translation>El modo Gratis sigue funcionando con los idiomas que has descargado.</translation>
    </message>
    <message>
        <source>There isn&apos;t enough memory for this. Close other programs or try a smaller file.</source>
        <translation>No hay memoria suficiente para esto. Cierra otros programas o prueba con un archivo más pequeño.</translation>
    </message>
    <message>
        <source>Something went wrong on our side. Try again.</source>
        <translation>Algo ha fallado por nuestra parte. Vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>You&apos;re offline, so it fell asleep.</source>
        <translation>No tienes conexión, así que se ha dormido.</translation>
    </message>
    <message>
        <source>We can&apos;t read this language yet.</source>
        <translation>Todavía no sabemos leer este idioma.</translation>
    </message>
    <message>
        <source>Which language is this?</source>
        <translation>¿Qué idioma es este?</translation>
    </message>
    <message>
        <source>Slow down a little.</source>
        <translation>Ve un poco más despacio.</translation>
    </message>
    <message>
        <source>We looked everywhere.</source>
        <translation>Hemos buscado por todas partes.</translation>
    </message>
    <message>
        <source>We can&apos;t tell from this much text. Pick the language yourself and we&apos;ll carry on.</source>
        <translation>Con tan poco texto no lo sabemos. Elige tú el idioma y seguimos.</translation>
    </message>
    <message>
        <source>AI mode needs your own Claude key. Add it in Settings, or switch to Free.</source>
        <translation>El modo IA necesita tu propia clave de Claude. Añádela en Ajustes o cambia a Gratis.</translation>
    </message>
    <message>
        <source>Claude needs a short break. Your text is safe, so try again in a minute.</source>
        <translation>Claude necesita un pequeño descanso. Tu texto está a salvo; vuelve a intentarlo dentro de un minuto.</translation>
    </message>
    <message>
        <source>We couldn&apos;t find any words to translate here.</source>
        <translation>No hemos encontrado palabras que traducir aquí.</translation>
    </message>
    <message>
        <source>We couldn&apos;t save the download. Check that your disk has room.</source>
        <translation>No hemos podido guardar la descarga. Comprueba que te queda espacio en el disco.</translation>
    </message>
    <message>
        <source>This file is damaged or isn&apos;t a valid archive.</source>
        <translation>Este archivo está dañado o no es un archivo comprimido válido.</translation>
    </message>
    <message>
        <source>Password-protected files aren&apos;t supported.</source>
        <translation>Los archivos protegidos con contraseña no son compatibles.</translation>
    </message>
    <message>
        <source>This archive unpacks to more than we can hold in memory, so we can&apos;t open it.</source>
        <translation>Este archivo ocupa, descomprimido, más de lo que cabe en memoria, así que no podemos abrirlo.</translation>
    </message>
    <message>
        <source>Unsupported compression in archive.</source>
        <translation>El archivo usa una compresión no compatible.</translation>
    </message>
    <message>
        <source>A file name is too long to put in an archive.</source>
        <translation>Un nombre de archivo es demasiado largo para guardarlo en un archivo comprimido.</translation>
    </message>
    <message>
        <source>We couldn&apos;t start the free engine&apos;s translator. Reinstall Quillmore and try again.</source>
        <translation>No hemos podido iniciar el traductor del motor gratuito. Reinstala Quillmore y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>We couldn&apos;t start speech recognition. Reinstall Quillmore and try again.</source>
        <translation>No hemos podido iniciar el reconocimiento de voz. Reinstala Quillmore y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>The weights file is damaged or isn&apos;t a PyTorch checkpoint.</source>
        <translation>El archivo de pesos está dañado o no es un checkpoint de PyTorch.</translation>
    </message>
    <message>
        <source>The weights file holds something other than named tensors, so it can&apos;t be read.</source>
        <translation>El archivo de pesos contiene algo distinto de tensores con nombre, así que no se puede leer.</translation>
    </message>
    <message>
        <source>The weights file can&apos;t be opened.</source>
        <translation>No se puede abrir el archivo de pesos.</translation>
    </message>
    <message>
        <source>The weights file can&apos;t be read.</source>
        <translation>No se puede leer el archivo de pesos.</translation>
    </message>
    <message>
        <source>We couldn&apos;t write the converted weights. Check that your disk has room.</source>
        <translation>No hemos podido escribir los pesos convertidos. Comprueba que te queda espacio en el disco.</translation>
    </message>
    <message>
        <source>The weights file was saved on a big-endian machine, which this program doesn&apos;t read.</source>
        <translation>El archivo de pesos se guardó en una máquina big-endian, y este programa no lo lee.</translation>
    </message>
    <message>
        <source>The weights file&apos;s tensors would unpack to far more than the file holds, so it can&apos;t be read.</source>
        <translation>Los tensores del archivo de pesos ocuparían mucho más de lo que contiene el archivo, así que no se puede leer.</translation>
    </message>
    <message>
        <source>The installed translation pair stopped working. Try again, or reinstall it.</source>
        <translation>El par de traducción instalado ha dejado de funcionar. Vuelve a intentarlo o reinstálalo.</translation>
    </message>
    <message>
        <source>Claude chose not to translate this. Free mode may still work.</source>
        <translation>Claude ha preferido no traducir esto. Puede que el modo Gratis sí funcione.</translation>
    </message>
    <message>
        <source>This is too long for us in one go. Split it and try again.</source>
        <translation>Es demasiado largo para hacerlo de una vez. Divídelo y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>Claude didn&apos;t accept your key. Check it in Settings.</source>
        <translation>Claude no ha aceptado tu clave. Revísala en Ajustes.</translation>
    </message>
    <message>
        <source>We lost the meaning halfway. Your text is safe, so try again.</source>
        <translation>Hemos perdido el sentido a medio camino. Tu texto está a salvo; vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>A language pack translates between two different languages.</source>
        <translation>Un paquete de idioma traduce entre dos idiomas distintos.</translation>
    </message>
    <message>
        <source>We couldn&apos;t save the language pack. Check that your disk has room.</source>
        <translation>No hemos podido guardar el paquete de idioma. Comprueba que te queda espacio en el disco.</translation>
    </message>
    <message>
        <source>These language packs can&apos;t be added from a folder.</source>
        <translation>Estos paquetes de idioma no se pueden añadir desde una carpeta.</translation>
    </message>
    <message>
        <source>There are no images in this archive.</source>
        <translation>No hay imágenes en este archivo.</translation>
    </message>
    <message>
        <source>We read it but couldn&apos;t draw it. Try a smaller picture.</source>
        <translation>La hemos leído pero no hemos podido dibujarla. Prueba con una imagen más pequeña.</translation>
    </message>
    <message>
        <source>We couldn&apos;t start text recognition. Try again.</source>
        <translation>No hemos podido iniciar el reconocimiento de texto. Vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>This is an older Office file. Save it as .docx or .pptx in your office program and try that.</source>
        <translation>Es un archivo de Office antiguo. Guárdalo como .docx o .pptx en tu programa de ofimática y prueba con ese.</translation>
    </message>
    <message>
        <source>This PDF is locked. Save a copy without the password and try that.</source>
        <translation>Este PDF está bloqueado. Guarda una copia sin contraseña y prueba con ella.</translation>
    </message>
    <message>
        <source>We couldn&apos;t open this PDF. It may be damaged.</source>
        <translation>No hemos podido abrir este PDF. Puede que esté dañado.</translation>
    </message>
    <message>
        <source>We couldn&apos;t make the translated PDF from this file. It may be damaged.</source>
        <translation>No hemos podido crear el PDF traducido a partir de este archivo. Puede que esté dañado.</translation>
    </message>
    <message>
        <source>We couldn&apos;t make the translated PDF. Try again.</source>
        <translation>No hemos podido crear el PDF traducido. Vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>We can&apos;t read the words in this PDF: they are drawn in a way we can&apos;t read, so nothing was translated.</source>
        <translation>No podemos leer las palabras de este PDF: están dibujadas de una forma que no sabemos leer, así que no se ha traducido nada.</translation>
    </message>
    <message>
        <source>We couldn&apos;t read the text in this file. Try saving it as UTF-8.</source>
        <translation>No hemos podido leer el texto de este archivo. Prueba a guardarlo como UTF-8.</translation>
    </message>
    <message>
        <source>We couldn&apos;t open the sound in this file. Try an MP3, M4A or MP4.</source>
        <translation>No hemos podido abrir el sonido de este archivo. Prueba con un MP3, M4A o MP4.</translation>
    </message>
    <message>
        <source>This file has no sound in it.</source>
        <translation>Este archivo no tiene sonido.</translation>
    </message>
    <message>
        <source>We couldn&apos;t listen: a part of Quillmore (quillmore_voice.so) is missing. Reinstall Quillmore and try again.</source>
        <translation>No hemos podido escuchar: falta una parte de Quillmore (quillmore_voice.so). Reinstala Quillmore y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>We couldn&apos;t reach the sound server. Start PulseAudio or PipeWire, then try again.</source>
        <translation>No hemos podido conectar con el servidor de sonido. Inicia PulseAudio o PipeWire y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>The sound server stopped sending sound. Try again.</source>
        <translation>El servidor de sonido ha dejado de enviar sonido. Vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>The speech model is damaged. Download it again.</source>
        <translation>El modelo de voz está dañado. Descárgalo de nuevo.</translation>
    </message>
    <message>
        <source>That screen has gone. Pick another one.</source>
        <translation>Esa pantalla ya no está. Elige otra.</translation>
    </message>
    <message>
        <source>We couldn&apos;t open this picture. Try a JPEG or PNG.</source>
        <translation>No hemos podido abrir esta imagen. Prueba con un JPEG o un PNG.</translation>
    </message>
    <message>
        <source>Quillmore is already running but isn&apos;t answering. Quit it from the tray menu, or end it, and start it again.</source>
        <translation>Quillmore ya está abierto pero no responde. Ciérralo desde el menú de la bandeja, o fuerza su cierre, y vuelve a abrirlo.</translation>
    </message>
    <message>
        <source>That&apos;s too many files to open at once. Open fewer at a time.</source>
        <translation>Son demasiados archivos para abrirlos a la vez. Abre menos cada vez.</translation>
    </message>
    <message>
        <source>Download language pack</source>
        <translation>Descargar paquete de idioma</translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation>Abrir Ajustes</translation>
    </message>
    <message>
        <source>Pick the language</source>
        <translation>Elige el idioma</translation>
    </message>
    <message>
        <source>Translating</source>
        <translation>Traduciendo</translation>
    </message>
    <message>
        <source>There are no pictures in there. Try a CBZ, or a folder of images.</source>
        <translation>Ahí no hay imágenes. Prueba con un CBZ o con una carpeta de imágenes.</translation>
    </message>
    <message>
        <source>We couldn&apos;t open those photos. Try picking them again.</source>
        <translation>No hemos podido abrir esas fotos. Vuelve a elegirlas.</translation>
    </message>
    <message>
        <source>Opus 5.6 (best)</source>
        <translation>Opus 5.6 (el mejor)</translation>
    </message>
    <message>
        <source>Sonnet 5.6 (cheaper)</source>
        <translation>Sonnet 5.6 (más barato)</translation>
    </message>
    <message>
        <source>Haiku 5.5 (cheapest)</source>
        <translation>Haiku 5.5 (el más barato)</translation>
    </message>
    <message>
        <source>reach the network</source>
        <translation>conectar a la red</translation>
    </message>
    <message>
        <source>draw the translation over the picture</source>
        <translation>dibujar la traducción sobre la imagen</translation>
    </message>
    <message>
        <source>read text in pictures</source>
        <translation>leer el texto de las imágenes</translation>
    </message>
    <message>
        <source>open sound files</source>
        <translation>abrir archivos de sonido</translation>
    </message>
    <message>
        <source>open pictures</source>
        <translation>abrir imágenes</translation>
    </message>
    <message>
        <source>translate PDF files</source>
        <translation>traducir archivos PDF</translation>
    </message>
    <message>
        <source>We couldn&apos;t save %1: %2.</source>
        <translation>No hemos podido guardar %1: %2.</translation>
    </message>
    <message>
        <source>We couldn&apos;t open %1: %2.</source>
        <translation>No hemos podido abrir %1: %2.</translation>
    </message>
    <message>
        <source>We couldn&apos;t read %1: %2.</source>
        <translation>No hemos podido leer %1: %2.</translation>
    </message>
    <message>
        <source>%1 is a folder. Choose a file in it to translate.</source>
        <translation>%1 es una carpeta. Elige un archivo de dentro para traducirlo.</translation>
    </message>
    <message>
        <source>We can only translate files, and %1 is a pipe, socket or device.</source>
        <translation>Solo podemos traducir archivos, y %1 es una tubería, un socket o un dispositivo.</translation>
    </message>
    <message>
        <source>%1 is larger than %2, which is more than we can translate at once.</source>
        <translation>%1 ocupa más de %2, que es más de lo que podemos traducir de una vez.</translation>
    </message>
    <message>
        <source>We couldn&apos;t %1: a part of Quillmore (%2) is missing. Reinstall Quillmore and try again.</source>
        <translation>No hemos podido %1: falta una parte de Quillmore (%2). Reinstala Quillmore y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>The download failed (the server answered %1).</source>
        <translation>La descarga ha fallado (el servidor respondió %1).</translation>
    </message>
    <message>
        <source>Claude had a problem. Your text is safe, so try again. (%1)</source>
        <translation>Claude ha tenido un problema. Tu texto está a salvo; vuelve a intentarlo. (%1)</translation>
    </message>
    <message>
        <source>The archive is damaged (%1).</source>
        <translation>El archivo comprimido está dañado (%1).</translation>
    </message>
    <message>
        <source>The model hub has no repository called %1.</source>
        <translation>El repositorio de modelos no tiene ningún proyecto llamado %1.</translation>
    </message>
    <message>
        <source>The model hub has no %1 in %2 any more. Try again later.</source>
        <translation>El repositorio de modelos ya no tiene %1 en %2. Vuelve a intentarlo más tarde.</translation>
    </message>
    <message>
        <source>The language pack %1 can&apos;t be installed. %2</source>
        <translation>No se puede instalar el paquete de idioma %1. %2</translation>
    </message>
    <message>
        <source>The speech model can&apos;t be installed. %1</source>
        <translation>No se puede instalar el modelo de voz. %1</translation>
    </message>
    <message>
        <source>No %1 speech was found. Check the spoken language.</source>
        <translation>No se ha encontrado habla en %1. Revisa el idioma hablado.</translation>
    </message>
    <message>
        <source>We couldn&apos;t open the folder %1: %2.</source>
        <translation>No hemos podido abrir la carpeta %1: %2.</translation>
    </message>
    <message>
        <source>This desktop doesn&apos;t let us read the screen. Screen translation works on sway and other wlroots desktops, and on X11.</source>
        <translation>Este escritorio no nos deja leer la pantalla. La traducción de pantalla funciona en sway y otros escritorios wlroots, y en X11.</translation>
    </message>
    <message>
        <source>This desktop lets us read the screen through its compositor (wlroots screen copy).</source>
        <translation>Este escritorio nos deja leer la pantalla a través de su compositor (copia de pantalla de wlroots).</translation>
    </message>
    <message>
        <source>This desktop lets us read the screen through X11.</source>
        <translation>Este escritorio nos deja leer la pantalla a través de X11.</translation>
    </message>
    <message>
        <source>There is no screen here that we can read.</source>
        <translation>Aquí no hay ninguna pantalla que podamos leer.</translation>
    </message>
    <message>
        <source>This desktop may let us read the screen through its screenshot portal.</source>
        <translation>Puede que este escritorio nos deje leer la pantalla a través de su portal de capturas.</translation>
    </message>
    <message>
        <source>This desktop lets us read the screen through its screenshot portal, which may ask you first.</source>
        <translation>Este escritorio nos deja leer la pantalla a través de su portal de capturas, que puede preguntarte antes.</translation>
    </message>
    <message>
        <source>The desktop didn&apos;t let us take a picture of the screen. Allow it when the desktop asks, or in its privacy settings, and try again.</source>
        <translation>El escritorio no nos dejó hacer una captura de la pantalla. Permítelo cuando el escritorio lo pregunte, o en sus ajustes de privacidad, y vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>The desktop didn&apos;t answer when we asked for a picture of the screen. Try again.</source>
        <translation>El escritorio no respondió cuando le pedimos una captura de la pantalla. Vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>The desktop&apos;s picture of the screen didn&apos;t reach us. Try again.</source>
        <translation>La captura de la pantalla del escritorio no nos llegó. Vuelve a intentarlo.</translation>
    </message>
    <message>
        <source>This desktop hands us single pictures of the screen, not a view we can keep watching, so live translation can&apos;t run here. Translate an area once instead.</source>
        <translation>Este escritorio solo nos da capturas sueltas de la pantalla, no una vista que podamos seguir mirando, así que aquí no se puede traducir en directo. Traduce una zona una vez.</translation>
    </message>
</context>
<context>
    <name>Language</name>
    <message>
        <source>Afrikaans</source>
        <translation>Afrikáans</translation>
    </message>
    <message>
        <source>Amharic</source>
        <translation>Amárico</translation>
    </message>
    <message>
        <source>Arabic</source>
        <translation>Árabe</translation>
    </message>
    <message>
        <source>Bangla</source>
        <translation>Bengalí</translation>
    </message>
    <message>
        <source>Bulgarian</source>
        <translation>Búlgaro</translation>
    </message>
    <message>
        <source>Chinese (Simplified)</source>
        <translation>Chino (simplificado)</translation>
    </message>
    <message>
        <source>Chinese (Traditional)</source>
        <translation>Chino (tradicional)</translation>
    </message>
    <message>
        <source>Czech</source>
        <translation>Checo</translation>
    </message>
    <message>
        <source>Danish</source>
        <translation>Danés</translation>
    </message>
    <message>
        <source>Dutch</source>
        <translation>Neerlandés</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Inglés</translation>
    </message>
    <message>
        <source>Filipino</source>
        <translation>Filipino</translation>
    </message>
    <message>
        <source>Finnish</source>
        <translation>Finés</translation>
    </message>
    <message>
        <source>French</source>
        <translation>Francés</translation>
    </message>
    <message>
        <source>German</source>
        <translation>Alemán</translation>
    </message>
    <message>
        <source>Greek</source>
        <translation>Griego</translation>
    </message>
    <message>
        <source>Hausa</source>
        <translation>Hausa</translation>
    </message>
    <message>
        <source>Hebrew</source>
        <translation>Hebreo</translation>
    </message>
    <message>
        <source>Hindi</source>
        <translation>Hindi</translation>
    </message>
    <message>
        <source>Hungarian</source>
        <translation>Húngaro</translation>
    </message>
    <message>
        <source>Igbo</source>
        <translation>Igbo</translation>
    </message>
    <message>
        <source>Indonesian</source>
        <translation>Indonesio</translation>
    </message>
    <message>
        <source>Italian</source>
        <translation>Italiano</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>Japonés</translation>
    </message>
    <message>
        <source>Korean</source>
        <translation>Coreano</translation>
    </message>
    <message>
        <source>Malay</source>
        <translation>Malayo</translation>
    </message>
    <message>
        <source>Norwegian Bokmål</source>
        <translation>Noruego bokmål</translation>
    </message>
    <message>
        <source>Persian</source>
        <translation>Persa</translation>
    </message>
    <message>
        <source>Polish</source>
        <translation>Polaco</translation>
    </message>
    <message>
        <source>Portuguese</source>
        <translation>Portugués</translation>
    </message>
    <message>
        <source>Romanian</source>
        <translation>Rumano</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Ruso</translation>
    </message>
    <message>
        <source>Spanish</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>Swahili</source>
        <translation>Suajili</translation>
    </message>
    <message>
        <source>Swedish</source>
        <translation>Sueco</translation>
    </message>
    <message>
        <source>Tamil</source>
        <translation>Tamil</translation>
    </message>
    <message>
        <source>Telugu</source>
        <translation>Telugu</translation>
    </message>
    <message>
        <source>Thai</source>
        <translation>Tailandés</translation>
    </message>
    <message>
        <source>Turkish</source>
        <translation>Turco</translation>
    </message>
    <message>
        <source>Ukrainian</source>
        <translation>Ucraniano</translation>
    </message>
    <message>
        <source>Urdu</source>
        <translation>Urdu</translation>
    </message>
    <message>
        <source>Vietnamese</source>
        <translation>Vietnamita</translation>
    </message>
    <message>
        <source>Yoruba</source>
        <translation>Yoruba</translation>
    </message>
    <message>
        <source>Zulu</source>
        <translation>Zulú</translation>
    </message>
</context>
<context>
    <name>Language in a sentence</name>
    <message>
        <source>Afrikaans</source>
        <translation>afrikáans</translation>
    </message>
    <message>
        <source>Amharic</source>
        <translation>amárico</translation>
    </message>
    <message>
        <source>Arabic</source>
        <translation>árabe</translation>
    </message>
    <message>
        <source>Bangla</source>
        <translation>bengalí</translation>
    </message>
    <message>
        <source>Bulgarian</source>
        <translation>búlgaro</translation>
    </message>
    <message>
        <source>Chinese (Simplified)</source>
        <translation>chino (simplificado)</translation>
    </message>
    <message>
        <source>Chinese (Traditional)</source>
        <translation>chino (tradicional)</translation>
    </message>
    <message>
        <source>Czech</source>
        <translation>checo</translation>
    </message>
    <message>
        <source>Danish</source>
        <translation>danés</translation>
    </message>
    <message>
        <source>Dutch</source>
        <translation>neerlandés</translation>
    </message>
    <message>
        <source>English</source>
        <translation>inglés</translation>
    </message>
    <message>
        <source>Filipino</source>
        <translation>filipino</translation>
    </message>
    <message>
        <source>Finnish</source>
        <translation>finés</translation>
    </message>
    <message>
        <source>French</source>
        <translation>francés</translation>
    </message>
    <message>
        <source>German</source>
        <translation>alemán</translation>
    </message>
    <message>
        <source>Greek</source>
        <translation>griego</translation>
    </message>
    <message>
        <source>Hausa</source>
        <translation>hausa</translation>
    </message>
    <message>
        <source>Hebrew</source>
        <translation>hebreo</translation>
    </message>
    <message>
        <source>Hindi</source>
        <translation>hindi</translation>
    </message>
    <message>
        <source>Hungarian</source>
        <translation>húngaro</translation>
    </message>
    <message>
        <source>Igbo</source>
        <translation>igbo</translation>
    </message>
    <message>
        <source>Indonesian</source>
        <translation>indonesio</translation>
    </message>
    <message>
        <source>Italian</source>
        <translation>italiano</translation>
    </message>
    <message>
        <source>Japanese</source>
        <translation>japonés</translation>
    </message>
    <message>
        <source>Korean</source>
        <translation>coreano</translation>
    </message>
    <message>
        <source>Malay</source>
        <translation>malayo</translation>
    </message>
    <message>
        <source>Norwegian Bokmål</source>
        <translation>noruego bokmål</translation>
    </message>
    <message>
        <source>Persian</source>
        <translation>persa</translation>
    </message>
    <message>
        <source>Polish</source>
        <translation>polaco</translation>
    </message>
    <message>
        <source>Portuguese</source>
        <translation>portugués</translation>
    </message>
    <message>
        <source>Romanian</source>
        <translation>rumano</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>ruso</translation>
    </message>
    <message>
        <source>Spanish</source>
        <translation>español</translation>
    </message>
    <message>
        <source>Swahili</source>
        <translation>suajili</translation>
    </message>
    <message>
        <source>Swedish</source>
        <translation>sueco</translation>
    </message>
    <message>
        <source>Tamil</source>
        <translation>tamil</translation>
    </message>
    <message>
        <source>Telugu</source>
        <translation>telugu</translation>
    </message>
    <message>
        <source>Thai</source>
        <translation>tailandés</translation>
    </message>
    <message>
        <source>Turkish</source>
        <translation>turco</translation>
    </message>
    <message>
        <source>Ukrainian</source>
        <translation>ucraniano</translation>
    </message>
    <message>
        <source>Urdu</source>
        <translation>urdu</translation>
    </message>
    <message>
        <source>Vietnamese</source>
        <translation>vietnamita</translation>
    </message>
    <message>
        <source>Yoruba</source>
        <translation>yoruba</translation>
    </message>
    <message>
        <source>Zulu</source>
        <translation>zulú</translation>
    </message>
</context>
<context>
    <name>quillmore::AudioTab</name>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Listen again</source>
        <translation>Volver a escuchar</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Open another</source>
        <translation>Abrir otro</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>Traducir</translation>
    </message>
    <message>
        <source>Spoken language</source>
        <translation>Idioma hablado</translation>
    </message>
    <message>
        <source>To</source>
        <translation>A</translation>
    </message>
    <message>
        <source>Translate speech</source>
        <translation>Traduce lo que se habla</translation>
    </message>
    <message>
        <source>Tell us which language they&apos;re speaking. We&apos;ll listen and write it in yours.</source>
        <translation>Dinos qué idioma hablan. Escucharemos y lo escribiremos en el tuyo.</translation>
    </message>
    <message>
        <source>Live subtitles for this computer (Ctrl+Alt+S)</source>
        <translation>Subtítulos en directo de este ordenador (Ctrl+Alt+S)</translation>
    </message>
    <message>
        <source>Listen with the microphone</source>
        <translation>Escuchar con el micrófono</translation>
    </message>
    <message>
        <source>Open an audio or video file</source>
        <translation>Abrir un archivo de audio o vídeo</translation>
    </message>
    <message>
        <source>Speak translations aloud</source>
        <translation>Leer las traducciones en voz alta</translation>
    </message>
    <message>
        <source>Subtitles (.srt)</source>
        <translation>Subtítulos (.srt)</translation>
    </message>
    <message>
        <source>Text, both languages</source>
        <translation>Texto, en los dos idiomas</translation>
    </message>
    <message>
        <source>Listening</source>
        <translation>Escuchando</translation>
    </message>
    <message>
        <source>Downloading speech model</source>
        <translation>Descargando el modelo de voz</translation>
    </message>
    <message>
        <source>Getting ready</source>
        <translation>Preparándose</translation>
    </message>
    <message>
        <source>Transcribing</source>
        <translation>Transcribiendo</translation>
    </message>
    <message>
        <source>Translating</source>
        <translation>Traduciendo</translation>
    </message>
    <message>
        <source>Translate again</source>
        <translation>Traducir de nuevo</translation>
    </message>
    <message>
        <source>Audio and video (*.mp3 *.m4a *.aac *.wav *.flac *.ogg *.oga *.opus *.mp4 *.m4v *.mov *.mkv *.webm *.avi);;All files (*)</source>
        <translation>Audio y vídeo (*.mp3 *.m4a *.aac *.wav *.flac *.ogg *.oga *.opus *.mp4 *.m4v *.mov *.mkv *.webm *.avi);;Todos los archivos (*)</translation>
    </message>
    <message>
        <source>Subtitles (.vtt)</source>
        <translation>Subtítulos (.vtt)</translation>
    </message>
</context>
<context>
    <name>quillmore::Autostart</name>
    <message>
        <source>We couldn&apos;t stop Quillmore from starting at login: %1.</source>
        <translation>No hemos podido evitar que Quillmore se abra al iniciar sesión: %1.</translation>
    </message>
    <message>
        <source>We couldn&apos;t make Quillmore start at login: %1.</source>
        <translation>No hemos podido hacer que Quillmore se abra al iniciar sesión: %1.</translation>
    </message>
</context>
<context>
    <name>quillmore::ComicTab</name>
    <message>
        <source>Read manga in your language</source>
        <translation>Lee manga en tu idioma</translation>
    </message>
    <message>
        <source>Open a CBZ, a folder or some pictures. We&apos;ll put your language in the speech bubbles.</source>
        <translation>Abre un CBZ, una carpeta o unas cuantas imágenes. Pondremos tu idioma en los bocadillos.</translation>
    </message>
    <message>
        <source>Open files</source>
        <translation>Abrir archivos</translation>
    </message>
    <message>
        <source>Choose from Photos</source>
        <translation>Elegir de Fotos</translation>
    </message>
    <message>
        <source>Open a folder</source>
        <translation>Abrir una carpeta</translation>
    </message>
    <message>
        <source>Opening</source>
        <translation>Abriendo</translation>
    </message>
    <message>
        <source>Translating</source>
        <translation>Traduciendo</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Izquierda</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Derecha</translation>
    </message>
    <message>
        <source>Copy the translation</source>
        <translation>Copiar la traducción</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>More</source>
        <translation>Más</translation>
    </message>
    <message>
        <source>Read right to left</source>
        <translation>Leer de derecha a izquierda</translation>
    </message>
    <message>
        <source>Export translated pages</source>
        <translation>Exportar las páginas traducidas</translation>
    </message>
    <message>
        <source>Translate every page</source>
        <translation>Traducir todas las páginas</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>What they mean</source>
        <translation>Lo que quieren decir</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
    <message>
        <source>Stop translating every page</source>
        <translation>Dejar de traducir todas las páginas</translation>
    </message>
    <message>
        <source>Open comics or pictures</source>
        <translation>Abrir cómics o imágenes</translation>
    </message>
    <message>
        <source>Comics and pictures (%1);;All files (*)</source>
        <translation>Cómics e imágenes (%1);;Todos los archivos (*)</translation>
    </message>
    <message>
        <source>Pictures (%1)</source>
        <translation>Imágenes (%1)</translation>
    </message>
    <message>
        <source>JPEG picture (*.jpg *.jpeg)</source>
        <translation>Imagen JPEG (*.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>Comic book archive (*.cbz)</source>
        <translation>Archivo de cómic (*.cbz)</translation>
    </message>
</context>
<context>
    <name>quillmore::DocumentTab</name>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Translate</source>
        <translation>Traducir</translation>
    </message>
    <message>
        <source>Choose a different file</source>
        <translation>Elegir otro archivo</translation>
    </message>
    <message>
        <source>Save translation</source>
        <translation>Guardar la traducción</translation>
    </message>
    <message>
        <source>Translate another</source>
        <translation>Traducir otro</translation>
    </message>
    <message>
        <source>Translate a document</source>
        <translation>Traduce un documento</translation>
    </message>
    <message>
        <source>Word, PowerPoint, PDF, text, Markdown or subtitles. You&apos;ll get the same kind of file back.</source>
        <translation>Word, PowerPoint, PDF, texto, Markdown o subtítulos. Recibirás el mismo tipo de archivo.</translation>
    </message>
    <message>
        <source>Choose file</source>
        <translation>Elegir archivo</translation>
    </message>
    <message>
        <source>Choose a file (Ctrl+O)</source>
        <translation>Elige un archivo (Ctrl+O)</translation>
    </message>
    <message>
        <source>Choose a document</source>
        <translation>Elige un documento</translation>
    </message>
    <message>
        <source>Documents (%1)</source>
        <translation>Documentos (%1)</translation>
    </message>
</context>
<context>
    <name>quillmore::ErrorBanner</name>
    <message>
        <source>Source language</source>
        <translation>Idioma de origen</translation>
    </message>
    <message>
        <source>We need the %1 to %2 pack first. It&apos;s free, and you only download it once.</source>
        <translation>Primero necesitamos el paquete de %1 a %2. Es gratis y solo se descarga una vez.</translation>
    </message>
    <message>
        <source>Free mode doesn&apos;t know %1 to %2. AI mode does. You can turn it on in Settings.</source>
        <translation>El modo Gratis no sabe traducir de %1 a %2. El modo IA sí. Puedes activarlo en Ajustes.</translation>
    </message>
</context>
<context>
    <name>quillmore::FileChoice</name>
    <message>
        <source>Replace %1?</source>
        <translation>¿Reemplazar %1?</translation>
    </message>
    <message>
        <source>“%1” already exists in %2.</source>
        <translation>«%1» ya existe en %2.</translation>
    </message>
    <message>
        <source>Replacing it overwrites what it holds now.</source>
        <translation>Si lo reemplazas, se sobrescribe lo que contiene ahora.</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Reemplazar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>quillmore::FileKind</name>
    <message>
        <source> and </source>
        <translation> y </translation>
    </message>
    <message>
        <source>We can&apos;t open %1. Quillmore opens documents (%2), pictures (%3), comic archives (%4) and folders of pictures.</source>
        <translation>No podemos abrir %1. Quillmore abre documentos (%2), imágenes (%3), archivos de cómic (%4) y carpetas de imágenes.</translation>
    </message>
    <message>
        <source>We can&apos;t find %1.</source>
        <translation>No encontramos %1.</translation>
    </message>
</context>
<context>
    <name>quillmore::HotKeyAdvice</name>
    <message>
        <source>Ctrl+Alt+T, Ctrl+Alt+L and Ctrl+Alt+S work in every program.</source>
        <translation>Ctrl+Alt+T, Ctrl+Alt+L y Ctrl+Alt+S funcionan en cualquier programa.</translation>
    </message>
    <message>
        <source>Your desktop holds the hot keys: Ctrl+Alt+T, Ctrl+Alt+L and Ctrl+Alt+S unless you picked others. Change them in its keyboard settings.</source>
        <translation>Tu escritorio guarda los atajos: Ctrl+Alt+T, Ctrl+Alt+L y Ctrl+Alt+S, salvo que hayas elegido otros. Cámbialos en sus ajustes de teclado.</translation>
    </message>
    <message>
        <source>This desktop leaves the hot keys to you. Add these lines to ~/.config/sway/config, then reload sway:</source>
        <translation>Este escritorio te deja los atajos a ti. Añade estas líneas a ~/.config/sway/config y recarga sway:</translation>
    </message>
    <message>
        <source>This desktop leaves the hot keys to you. Add these lines to ~/.config/hypr/hyprland.conf:</source>
        <translation>Este escritorio te deja los atajos a ti. Añade estas líneas a ~/.config/hypr/hyprland.conf:</translation>
    </message>
    <message>
        <source>This desktop leaves the hot keys to you. In Settings, open Keyboard, then View and Customize Shortcuts, then Custom Shortcuts, and add one for each command:</source>
        <translation>Este escritorio te deja los atajos a ti. En Configuración, abre Teclado, luego Ver y personalizar atajos, luego Atajos personalizados, y añade uno para cada orden:</translation>
    </message>
    <message>
        <source>This desktop leaves the hot keys to you. In System Settings, open Keyboard, then Shortcuts, then Add New, then Command or Script, and add one for each command:</source>
        <translation>Este escritorio te deja los atajos a ti. En Preferencias del sistema, abre Teclado, luego Accesos rápidos, luego Añadir nuevo, luego Orden o script, y añade uno para cada orden:</translation>
    </message>
    <message>
        <source>This desktop leaves the hot keys to you. In its keyboard settings, add a shortcut for each command:</source>
        <translation>Este escritorio te deja los atajos a ti. En sus ajustes de teclado, añade un atajo para cada orden:</translation>
    </message>
</context>
<context>
    <name>quillmore::HotKeys</name>
    <message>
        <source>Translate an area of the screen</source>
        <translation>Traducir una zona de la pantalla</translation>
    </message>
    <message>
        <source>Live translate an area of the screen</source>
        <translation>Traducir en directo una zona de la pantalla</translation>
    </message>
    <message>
        <source>Start or stop live subtitles</source>
        <translation>Iniciar o detener los subtítulos en directo</translation>
    </message>
</context>
<context>
    <name>quillmore::LanguageBar</name>
    <message>
        <source>From</source>
        <translation>De</translation>
    </message>
    <message>
        <source>To</source>
        <translation>A</translation>
    </message>
    <message>
        <source>Swap languages</source>
        <translation>Intercambiar idiomas</translation>
    </message>
    <message>
        <source>Detect language</source>
        <translation>Detectar idioma</translation>
    </message>
    <message>
        <source>Detected: %1</source>
        <translation>Detectado: %1</translation>
    </message>
</context>
<context>
    <name>quillmore::MainWindow</name>
    <message>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <source>Document</source>
        <translation>Documento</translation>
    </message>
    <message>
        <source>Manga</source>
        <translation>Manga</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Screen</source>
        <translation>Pantalla</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ajustes</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>quillmore::OpeningView</name>
    <message>
        <source>Quillmore, made by Orvane</source>
        <translation>Quillmore, hecho por Orvane</translation>
    </message>
</context>
<context>
    <name>quillmore::OverlayPanel</name>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Translating</source>
        <translation>Traduciendo</translation>
    </message>
</context>
<context>
    <name>quillmore::PackFailure</name>
    <message>
        <source>We couldn&apos;t add the %1 to %2 pack from that folder. %3 Choose another folder, or press Download.</source>
        <translation>No hemos podido añadir el paquete de %1 a %2 desde esa carpeta. %3 Elige otra carpeta o pulsa Descargar.</translation>
    </message>
    <message>
        <source>We couldn&apos;t download the %1 to %2 pack because you&apos;re offline. Connect to the internet, then press Download again.</source>
        <translation>No hemos podido descargar el paquete de %1 a %2 porque no tienes conexión. Conéctate a internet y vuelve a pulsar Descargar.</translation>
    </message>
    <message>
        <source>We couldn&apos;t download the %1 to %2 pack. %3 Press Download to try again, or use AI mode, which needs no pack.</source>
        <translation>No hemos podido descargar el paquete de %1 a %2. %3 Pulsa Descargar para volver a intentarlo o usa el modo IA, que no necesita paquetes.</translation>
    </message>
</context>
<context>
    <name>quillmore::ScreenMenu</name>
    <message>
        <source>Translate an area  Ctrl+Alt+T</source>
        <translation>Traducir una zona  Ctrl+Alt+T</translation>
    </message>
    <message>
        <source>Live translate an area  Ctrl+Alt+L</source>
        <translation>Traducir una zona en directo  Ctrl+Alt+L</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Copy the last translation</source>
        <translation>Copiar la última traducción</translation>
    </message>
    <message>
        <source>Start live subtitles  Ctrl+Alt+S</source>
        <translation>Empezar los subtítulos en directo  Ctrl+Alt+S</translation>
    </message>
    <message>
        <source>Stop live subtitles  Ctrl+Alt+S</source>
        <translation>Detener los subtítulos en directo  Ctrl+Alt+S</translation>
    </message>
    <message>
        <source>Open Quillmore</source>
        <translation>Abrir Quillmore</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
</context>
<context>
    <name>quillmore::ScreenTab</name>
    <message>
        <source>Translate an area (Ctrl+Alt+T)</source>
        <translation>Traducir una zona (Ctrl+Alt+T)</translation>
    </message>
    <message>
        <source>Live translate an area (Ctrl+Alt+L)</source>
        <translation>Traducir una zona en directo (Ctrl+Alt+L)</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Copy the last translation</source>
        <translation>Copiar la última traducción</translation>
    </message>
    <message>
        <source>Translate anything on screen</source>
        <translation>Traduce cualquier cosa de la pantalla</translation>
    </message>
    <message>
        <source>Drag over a game, a video, an app or a manga page. We&apos;ll put the translation right on top.</source>
        <translation>Arrastra sobre un juego, un vídeo, una aplicación o una página de manga. Pondremos la traducción justo encima.</translation>
    </message>
    <message>
        <source>Live keeps watching, so you can turn pages and keep reading.</source>
        <translation>En directo sigue mirando, así puedes pasar páginas y seguir leyendo.</translation>
    </message>
</context>
<context>
    <name>quillmore::SelectionWindow</name>
    <message>
        <source>Quillmore selection</source>
        <translation>Selección de Quillmore</translation>
    </message>
</context>
<context>
    <name>quillmore::SettingsTab</name>
    <message>
        <source>Free</source>
        <translation>Gratis</translation>
    </message>
    <message>
        <source>AI</source>
        <translation>IA</translation>
    </message>
    <message>
        <source>There are no free packs for this language yet. AI mode knows it.</source>
        <translation>Todavía no hay paquetes gratuitos para este idioma. El modo IA lo conoce.</translation>
    </message>
    <message>
        <source>Engine</source>
        <translation>Motor</translation>
    </message>
    <message>
        <source>Claude API key</source>
        <translation>Clave de API de Claude</translation>
    </message>
    <message>
        <source>API address</source>
        <translation>Dirección de la API</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>Modelo</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;https://console.anthropic.com/settings/keys&quot;&gt;Get an API key&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;https://console.anthropic.com/settings/keys&quot;&gt;Consigue una clave de API&lt;/a&gt;</translation>
    </message>
    <message>
        <source>The key is stored in your keychain.</source>
        <translation>La clave se guarda en tu llavero.</translation>
    </message>
    <message>
        <source>Speech recognition</source>
        <translation>Reconocimiento de voz</translation>
    </message>
    <message>
        <source>Speech model</source>
        <translation>Modelo de voz</translation>
    </message>
    <message>
        <source>Base (quick, the default)</source>
        <translation>Base (rápido, el predeterminado)</translation>
    </message>
    <message>
        <source>Small (more accurate, more languages, slower)</source>
        <translation>Pequeño (más preciso, más idiomas, más lento)</translation>
    </message>
    <message>
        <source>Tiny (quickest, least accurate)</source>
        <translation>Mínimo (el más rápido, el menos preciso)</translation>
    </message>
    <message>
        <source>Downloaded once, the first time it listens.</source>
        <translation>Se descarga una sola vez, la primera vez que escucha.</translation>
    </message>
    <message>
        <source>Add a pack from a folder…</source>
        <translation>Añadir un paquete desde una carpeta…</translation>
    </message>
    <message>
        <source>Choose the folder of a language pack</source>
        <translation>Elige la carpeta de un paquete de idioma</translation>
    </message>
    <message>
        <source>Add a language pack</source>
        <translation>Añadir un paquete de idioma</translation>
    </message>
    <message>
        <source>The pack translates into %1 from:</source>
        <translation>El paquete traduce al %1 desde:</translation>
    </message>
    <message>
        <source>Model hub</source>
        <translation>Repositorio de modelos</translation>
    </message>
    <message>
        <source>Model hub address</source>
        <translation>Dirección del repositorio de modelos</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Abrir al iniciar sesión</translation>
    </message>
    <message>
        <source>Start Quillmore when you log in</source>
        <translation>Abrir Quillmore al iniciar sesión</translation>
    </message>
    <message>
        <source>It waits in the tray, so the hot keys work from the start.</source>
        <translation>Espera en la bandeja del sistema, así los atajos funcionan desde el principio.</translation>
    </message>
    <message>
        <source>No keyring is running, so the key is kept only until Quillmore quits.</source>
        <translation>No hay ningún llavero en marcha, así que la clave solo se guarda hasta que cierres Quillmore.</translation>
    </message>
    <message>
        <source>The keyring stayed locked, so the key is kept only until Quillmore quits.</source>
        <translation>El llavero sigue bloqueado, así que la clave solo se guarda hasta que cierres Quillmore.</translation>
    </message>
    <message>
        <source>The keyring didn&apos;t take the key (%1), so it is kept only until Quillmore quits.</source>
        <translation>El llavero no ha aceptado la clave (%1), así que solo se guarda hasta que cierres Quillmore.</translation>
    </message>
    <message>
        <source>Use an https:// address. Plain http:// works only for a server on this computer.</source>
        <translation>Usa una dirección https://. El http:// simple solo sirve para un servidor en este ordenador.</translation>
    </message>
    <message>
        <source>Language packs and speech models are downloaded from here.</source>
        <translation>Los paquetes de idioma y los modelos de voz se descargan desde aquí.</translation>
    </message>
    <message>
        <source>Explains tone, slang and culture, and knows every language in the list. Your text and manga pages go to Anthropic, and you pay them for what you use.</source>
        <translation>Explica el tono, la jerga y la cultura, y conoce todos los idiomas de la lista. Tu texto y tus páginas de manga se envían a Anthropic, y les pagas lo que uses.</translation>
    </message>
    <message>
        <source>Translates on this device, so your words stay here. Works offline once you&apos;ve downloaded a language.</source>
        <translation>Traduce en este dispositivo, así tus palabras no salen de aquí. Funciona sin conexión una vez descargado un idioma.</translation>
    </message>
    <message>
        <source>Free language packs into %1</source>
        <translation>Paquetes de idioma gratuitos al %1</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Descargar</translation>
    </message>
    <message>
        <source>Motion</source>
        <translation>Movimiento</translation>
    </message>
    <message>
        <source>Reduce motion</source>
        <translation>Reducir movimiento</translation>
    </message>
    <message>
        <source>The eye holds still and the window opens without animation.</source>
        <translation>El ojo se queda quieto y la ventana se abre sin animación.</translation>
    </message>
    <message>
        <source>Hot keys</source>
        <translation>Atajos de teclado</translation>
    </message>
</context>
<context>
    <name>quillmore::SubtitleWindow</name>
    <message>
        <source>Quillmore subtitles</source>
        <translation>Subtítulos de Quillmore</translation>
    </message>
    <message>
        <source>Stop subtitles</source>
        <translation>Detener los subtítulos</translation>
    </message>
    <message>
        <source>Downloading speech model %1%</source>
        <translation>Descargando el modelo de voz %1%</translation>
    </message>
    <message>
        <source>Getting ready</source>
        <translation>Preparándose</translation>
    </message>
    <message>
        <source>Listening for %1</source>
        <translation>Escuchando %1</translation>
    </message>
</context>
<context>
    <name>quillmore::TextTab</name>
    <message>
        <source>Want the tone and slang explained? That needs AI mode.</source>
        <translation>¿Quieres que te expliquemos el tono y la jerga? Para eso hace falta el modo IA.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Say it out loud</source>
        <translation>Decirlo en voz alta</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Borrar</translation>
    </message>
    <message>
        <source>Type or paste what they said</source>
        <translation>Escribe o pega lo que han dicho</translation>
    </message>
    <message>
        <source>Ctrl+Enter translates at once</source>
        <translation>Ctrl+Intro traduce al momento</translation>
    </message>
    <message>
        <source>What they mean</source>
        <translation>Lo que quieren decir</translation>
    </message>
    <message>
        <source>No sound server is running, so we can&apos;t read it out loud.</source>
        <translation>No hay ningún servidor de sonido en marcha, así que no podemos leerlo en voz alta.</translation>
    </message>
    <message>
        <source>Any language</source>
        <translation>Cualquier idioma</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Copiado</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
</context>
<context>
    <name>quillmore::main</name>
    <message>
        <source>The Quillmore window.</source>
        <translation>La ventana de Quillmore.</translation>
    </message>
    <message>
        <source>Start in the tray without showing the window.</source>
        <translation>Empezar en la bandeja del sistema sin mostrar la ventana.</translation>
    </message>
    <message>
        <source>Documents, pictures, folders or comic archives.</source>
        <translation>Documentos, imágenes, carpetas o archivos de cómic.</translation>
    </message>
    <message>
        <source>Translate an area of the screen once (Ctrl+Alt+T).</source>
        <translation>Traduce una vez una zona de la pantalla (Ctrl+Alt+T).</translation>
    </message>
    <message>
        <source>Live translate an area of the screen (Ctrl+Alt+L).</source>
        <translation>Traduce en directo una zona de la pantalla (Ctrl+Alt+L).</translation>
    </message>
    <message>
        <source>Start live subtitles, or stop them (Ctrl+Alt+S).</source>
        <translation>Inicia los subtítulos en directo, o los detiene (Ctrl+Alt+S).</translation>
    </message>
    <message>
        <source>Give one of --translate-area, --live and --subtitles, without files.</source>
        <translation>Indica solo una de --translate-area, --live y --subtitles, sin archivos.</translation>
    </message>
    <message>
        <source>This desktop doesn&apos;t give us Ctrl+Alt+T, Ctrl+Alt+L and Ctrl+Alt+S. Bind quillmore-window --translate-area, --live and --subtitles in its keyboard settings; the Settings tab says how.</source>
        <translation>Este escritorio no nos da Ctrl+Alt+T, Ctrl+Alt+L ni Ctrl+Alt+S. Asigna quillmore-window --translate-area, --live y --subtitles en sus ajustes de teclado; la pestaña Ajustes explica cómo.</translation>
    </message>
</context>
</TS>
